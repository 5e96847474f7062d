/*
 * Connects the console to doors over Unix stream sockets named node<name>.sock in one directory.
 * ConnectToDoor opens a socket and checks which user the door runs as, SendFrame writes one
 * encoded message, and AskDoor connects, sends a query and waits through AwaitFrame for an info
 * reply or a refusal. ListRunningDoors scans the directory, asks each door in turn and sorts the
 * answers by node; FormatDoorList turns them into a table. FindDoor turns a name the sysop typed
 * into one door, falling back on the listing for a plain node number.
 */
#include "platform/console_client.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include "platform/cp437.h"

namespace vestibar {

namespace {

constexpr std::string_view kPrefix = "node";
constexpr std::string_view kSuffix = ".sock";

// An empty text fails, so IsDoorName rejects "", "-1" and "1-".
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The numbers of a door name, for ordering: node, then the second number.
std::pair<long, long> NameOrder(const std::string& name) {
  // The second number defaults to 1, so "3" gives {3,1} and sorts before "3-2" at {3,2}, and "10"
  // at {10,1} sorts after both by number rather than by text.
  long node = 0, second = 1;
  const auto dash = name.find('-');
  std::from_chars(name.data(), name.data() + (dash == std::string::npos ? name.size() : dash), node);
  if (dash != std::string::npos) std::from_chars(name.data() + dash + 1, name.data() + name.size(), second);
  return {node, second};
}

// A CP437 text cut or padded to `width` columns, as UTF-8.
std::string Column(const std::string& text, std::size_t width) {
  // The cut counts CP437 bytes, one per column, so it happens before conversion; UTF-8 may add
  // bytes but no columns. For example, "NODE" at width 6 becomes "NODE" and two spaces.
  std::string cut = text.substr(0, width);
  cut.resize(width, ' ');
  return Cp437ToUtf8(cut);
}

std::string RightAligned(const std::string& text, std::size_t width) {
  // A text as wide as the column or wider is returned whole, never cut.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Reads messages until one of `type` or a refusal comes; none when the
// door closes, breaks the protocol or lets `timeout_ms` pass.
std::optional<ConsoleFrame> AwaitFrame(int fd, ConsoleMessage type, int timeout_ms) {
  // The reader is local to this call, so any frames fed after the one returned go with it.
  ConsoleFrameReader reader(kMaxDoorBody);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    while (auto frame = reader.Next()) {
      if (frame->type == type) return frame;
      if (frame->type == ConsoleMessage::kRefused) return frame;
    }
    if (reader.status() != ConsoleFrameReader::Status::kGood) return std::nullopt;
    // The time left is worked out again on each pass, so several reads or interrupted polls
    // together still end at the one deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd watched{fd, POLLIN, 0};
    const int ready = poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // 0 is the door closing its end; a negative value is a read error.
    if (n <= 0) return std::nullopt;
    reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace

bool IsDoorName(const std::string& name) {
  const auto dash = name.find('-');
  // A plain name is at most 5 digits; "N-K" is at most 9 characters, dash included.
  if (dash == std::string::npos) return AllDigits(name) && name.size() <= 5;
  return AllDigits(name.substr(0, dash)) && AllDigits(name.substr(dash + 1)) && name.size() <= 9;
}

int ConnectToDoor(const std::string& path, std::string& why) {
  sockaddr_un address{};
  // sun_path must also hold the terminating NUL, hence >= rather than >.
  if (path.size() >= sizeof address.sun_path) {
    why = path + ": name too long";
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A socket file left by a door that has died refuses the connection, and a missing file gives
    // ENOENT; both read as "not running".
    why = errno == ECONNREFUSED || errno == ENOENT ? "not running" : std::strerror(errno);
    close(fd);
    return -1;
  }
  // Keys and the sysop's shell go only to a door of this user or of root.
  ucred door{};
  socklen_t size = sizeof door;
  // Root may attach to any door; another user only to doors running as that user or as root.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &door, &size) != 0 ||
      (door.uid != geteuid() && door.uid != 0 && geteuid() != 0)) {
    why = "the door runs as another user";
    close(fd);
    return -1;
  }
  return fd;
}

bool SendFrame(int fd, ConsoleMessage type, std::string_view body) {
  const std::string frame = EncodeConsoleFrame(type, body);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    // MSG_NOSIGNAL turns a vanished door into an error return instead of a SIGPIPE, and the loop
    // carries on after partial sends.
    const ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<ConsoleInfo> AskDoor(const std::string& path, int timeout_ms, bool* refused) {
  if (refused != nullptr) *refused = false;
  std::string why;
  const int fd = ConnectToDoor(path, why);
  if (fd < 0) return std::nullopt;
  std::optional<ConsoleInfo> info;
  // A door that refuses may have closed before the question went out; its
  // refusal is there to read all the same.
  SendFrame(fd, ConsoleMessage::kQuery);
  // A timeout or a broken stream leaves info empty and refused false, which ListRunningDoors takes
  // as a dead socket.
  if (auto frame = AwaitFrame(fd, ConsoleMessage::kInfo, timeout_ms)) {
    if (frame->type == ConsoleMessage::kInfo) info = DecodeConsoleInfo(frame->body);
    if (frame->type == ConsoleMessage::kRefused && refused != nullptr) *refused = true;
  }
  close(fd);
  return info;
}

std::vector<RunningDoor> ListRunningDoors(const std::string& dir, int timeout_ms) {
  std::vector<RunningDoor> doors;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return doors;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view file = entry->d_name;
    // "node.sock" leaves an empty name, which IsDoorName rejects.
    if (!file.starts_with(kPrefix) || !file.ends_with(kSuffix)) continue;
    const std::string name(file.substr(kPrefix.size(), file.size() - kPrefix.size() - kSuffix.size()));
    if (IsDoorName(name)) names.push_back(name);
  }
  closedir(listing);
  // Doors are asked one after another, so each silent door adds up to timeout_ms to the listing.
  for (const std::string& name : names) {
    const std::string path = dir + "/" + std::string(kPrefix) + name + std::string(kSuffix);
    bool refused = false;
    if (auto info = AskDoor(path, timeout_ms, &refused)) {
      doors.push_back({name, path, *info});
    } else if (refused) {
      // A refusing door is listed with empty info and refused set, so FormatDoorList prints the
      // refusal line for it.
      doors.push_back({name, path, {}, true});
    }
  }
  std::sort(doors.begin(), doors.end(),
            [](const RunningDoor& a, const RunningDoor& b) { return NameOrder(a.name) < NameOrder(b.name); });
  return doors;
}

std::string FormatDoorList(const std::vector<RunningDoor>& doors) {
  constexpr std::size_t kName = 6, kText = 22, kNumber = 8;
  std::string text = Column("NODE", kName) + " " + Column("DOOR", kText) + " " + Column("CALLER", kText) +
                     " " + "MIN LEFT" + "  " + "IDLE SEC" + "  " + "STARTED\n";
  for (const RunningDoor& door : doors) {
    if (door.refused) {
      text += Column(door.name, kName) + " (serves only its own user and root)\n";
      continue;
    }
    const ConsoleInfo& i = door.info;
    text += Column(door.name, kName) + " " + Column(i.door_name + " " + i.door_version, kText) + " " +
            Column(i.caller, kText) + " " + RightAligned(std::to_string(i.minutes_left), kNumber) + "  " +
            RightAligned(std::to_string(i.idle_seconds), kNumber) + "  " + Column(i.started, 5) + "\n";
  }
  return text;
}

std::optional<RunningDoor> FindDoor(const std::string& dir, const std::string& name,
                                    std::vector<RunningDoor>& others) {
  others.clear();
  const std::string path = dir + "/" + std::string(kPrefix) + name + std::string(kSuffix);
  std::string why;
  // A door listening on exactly this name wins; the test connection is closed at once and info is
  // left for the attaching.
  if (const int fd = ConnectToDoor(path, why); fd >= 0) {
    close(fd);
    return RunningDoor{name, path, {}};
  }
  // An "N-K" name that does not answer has no fallback.
  if (name.find('-') != std::string::npos) return std::nullopt;
  // The "-" in the prefix keeps "3" from matching "31-2". Example: if node3.sock is silent and
  // only "3-2" runs, that door is returned; with "3-2" and "3-4" both running, the result is none
  // and others holds both.
  for (RunningDoor& door : ListRunningDoors(dir))
    if (door.name.starts_with(name + "-")) others.push_back(std::move(door));
  // No candidates at all also gives none, with others left empty.
  if (others.size() != 1) return std::nullopt;
  RunningDoor only = std::move(others.front());
  others.clear();
  return only;
}

}  // namespace vestibar
