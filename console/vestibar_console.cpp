// vestibar-console: the sysop's console for doors that run without a
// terminal of their own.
//   vestibar-console          lists the running doors
//   vestibar-console N        attaches to node N (N-K: a second door of node N)
// Attached, it shows the door's 80x25 local screen with its status rows and
// passes every key to the door as the local keyboard would; Ctrl-] detaches
// and leaves the door running. The doors' sockets are looked for in
// VESTIBAR_RUNTIME_DIR, else $XDG_RUNTIME_DIR/vestibar, else
// /tmp/vestibar-<uid>.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/local_screen.h"
#include "base/shell.h"
#include "platform/console_client.h"
#include "platform/console_server.h"
#include "platform/cp437.h"
#include "platform/posix_shell.h"
#include "platform/terminal_console.h"

namespace vestibar {
namespace {

constexpr char kDetachKey = 0x1D;  // Ctrl-]
const std::string kShellKey = std::string(1, '\0') + '\x3F';  // F5
// How long the detach hint stands before the door's screen takes over.
constexpr auto kHintTime = std::chrono::seconds(1);

volatile std::sig_atomic_t stop_signalled = 0;

void OnStop(int) { stop_signalled = 1; }

// Ctrl-C reaches the door as a key (the terminal is raw); these signals end
// the console cleanly, the door goes on.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void Say(const std::string& text) { std::fprintf(stderr, "vestibar-console: %s\n", text.c_str()); }

int Usage(int code) {
  std::fprintf(code == 0 ? stdout : stderr,
               "usage: vestibar-console          list the running doors\n"
               "       vestibar-console N        watch and drive node N (N-K: a second door of node N)\n"
               "Attached, Ctrl-] detaches and leaves the door running.\n"
               "Sockets are looked for in VESTIBAR_RUNTIME_DIR, else $XDG_RUNTIME_DIR/vestibar,\n"
               "else /tmp/vestibar-<uid>.\n");
  return code;
}

std::string RuntimeDir() {
  return ConsoleRuntimeDir(std::getenv("VESTIBAR_RUNTIME_DIR"), std::getenv("XDG_RUNTIME_DIR"), geteuid());
}

// The runtime folder when it is safe to look in; false, having said why,
// when it is not. A missing folder just holds no doors.
bool CheckRuntimeDir(const std::string& dir, bool& missing) {
  struct stat info {};
  missing = lstat(dir.c_str(), &info) != 0 && errno == ENOENT;
  if (missing) return true;
  std::string why;
  const int fd = OpenRuntimeDir(dir, RuntimeDirUser::kConsole, why);
  if (fd < 0) {
    Say("not looking for doors: " + why);
    return false;
  }
  close(fd);
  return true;
}

int ListDoors() {
  const std::string dir = RuntimeDir();
  bool missing = false;
  if (!CheckRuntimeDir(dir, missing)) return 1;
  const std::vector<RunningDoor> doors = missing ? std::vector<RunningDoor>{} : ListRunningDoors(dir);
  if (doors.empty()) {
    std::printf("No doors are running (looked in %s).\n", dir.c_str());
    return 0;
  }
  std::fputs(FormatDoorList(doors).c_str(), stdout);
  return 0;
}

// One attached console: the door's connection and the copy of its screen.
class Attachment {
 public:
  Attachment(int fd, std::string name) : fd_(fd), name_(std::move(name)), reader_(kMaxDoorBody) {}
  ~Attachment() { close(fd_); }

  // Waits for the door's first answer; false, having said why, when none.
  bool Greet(ConsoleInfo& info);
  // Shows the hint for a moment, taking the door's screens meanwhile.
  void ShowHint(const ConsoleInfo& info);
  // Runs until the sysop detaches or the door ends; the exit code.
  int Run();

 private:
  enum class End { kNone, kDetached, kDoorEnded, kClosed, kProtocol, kTerminalGone, kSignal };

  bool TakeFrames(TerminalConsole* console);
  void TakeMessages(TerminalConsole* console);
  void RunShell(TerminalConsole& console);
  int Finish(End end, std::unique_ptr<TerminalConsole> console);

  int fd_;
  std::string name_;
  ConsoleFrameReader reader_;
  LocalScreen screen_;
  bool have_screen_ = false;
  bool shell_key_sent_ = false;
  End end_ = End::kNone;
  std::string refusal_;
};

bool Attachment::Greet(ConsoleInfo& info) {
  // A refusal may have come before the greeting could go out.
  SendFrame(fd_, ConsoleMessage::kAttach);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    while (auto frame = reader_.Next()) {
      if (frame->type == ConsoleMessage::kRefused) {
        const int why = frame->body.empty() ? 0 : static_cast<unsigned char>(frame->body[0]);
        if (why == static_cast<int>(ConsoleRefusal::kOtherUser)) {
          Say("node " + name_ + " refused: a door serves only consoles of its own user or root");
        } else if (why == static_cast<int>(ConsoleRefusal::kBusy)) {
          Say("node " + name_ + " refused: it has as many consoles as it takes");
        } else {
          Say("node " + name_ + " refused this console");
        }
        return false;
      }
      if (frame->type == ConsoleMessage::kInfo) {
        if (auto decoded = DecodeConsoleInfo(frame->body)) {
          info = *decoded;
          return true;
        }
      }
    }
    if (reader_.status() == ConsoleFrameReader::Status::kOtherVersion) {
      Say("node " + name_ + " speaks protocol version " + std::to_string(reader_.peer_version()) +
          ", this console " + std::to_string(kConsoleProtocolVersion));
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watched{fd_, POLLIN, 0};
    char buffer[8192];
    ssize_t n = 0;
    if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0 ||
        (n = recv(fd_, buffer, sizeof buffer, 0)) <= 0) {
      Say("node " + name_ + " did not answer");
      return false;
    }
    reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

void Attachment::ShowHint(const ConsoleInfo& info) {
  std::printf("vestibar-console: node %s, %s %s, %s. Ctrl-] detaches and leaves the door running.\n",
              name_.c_str(), Cp437ToUtf8(info.door_name).c_str(), Cp437ToUtf8(info.door_version).c_str(),
              Cp437ToUtf8(info.caller).c_str());
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      (size.ws_row < LocalScreen::kRows || size.ws_col < LocalScreen::kCols))
    std::printf("vestibar-console: this terminal is %dx%d; the door's screen is 80x25 and shows cut.\n",
                size.ws_col, size.ws_row);
  std::fflush(stdout);
  // The door's screens keep coming meanwhile; a console that let them pile
  // up would be dropped. The first may have come with the greeting.
  TakeFrames(nullptr);
  const auto until = std::chrono::steady_clock::now() + kHintTime;
  while (end_ == End::kNone && !stop_signalled) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched{fd_, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(left.count())) > 0) TakeFrames(nullptr);
  }
}

// Takes every message that has come; false once the connection is over.
bool Attachment::TakeFrames(TerminalConsole* console) {
  char buffer[16384];
  while (end_ == End::kNone) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      end_ = End::kClosed;
      break;
    }
    reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    TakeMessages(console);
  }
  TakeMessages(console);  // any that came with the greeting
  return end_ == End::kNone;
}

// Acts on the whole messages read so far.
void Attachment::TakeMessages(TerminalConsole* console) {
  while (auto frame = reader_.Next()) {
    switch (frame->type) {
      case ConsoleMessage::kScreen:
        if (DecodeScreen(frame->body, screen_)) have_screen_ = true;
        break;
      case ConsoleMessage::kBeep:
        if (console != nullptr) console->Beep();
        break;
      case ConsoleMessage::kRunShell:
        // Only a shell this console asked for with F5.
        if (console != nullptr && shell_key_sent_) RunShell(*console);
        shell_key_sent_ = false;
        break;
      case ConsoleMessage::kEnded: end_ = End::kDoorEnded; break;
      default: break;  // a newer door's news this console does not know
    }
  }
  if (reader_.status() != ConsoleFrameReader::Status::kGood && end_ == End::kNone) end_ = End::kProtocol;
}

// The sysop's own shell on this terminal; the door waits meanwhile.
void Attachment::RunShell(TerminalConsole& console) {
  const std::string program = ShellProgram(std::getenv("COMSPEC"), std::getenv("SHELL"));
  console.Suspend();
  PosixShell shell(console.WaitFd());
  if (shell.RunShell(program) < 0) {
    Say("cannot start " + program + " (" + std::strerror(errno) + ")");
    sleep(2);
  }
  console.Resume();
  if (!SendFrame(fd_, ConsoleMessage::kShellDone) && end_ == End::kNone) end_ = End::kClosed;
}

int Attachment::Run() {
  std::unique_ptr<TerminalConsole> console = OpenTerminalConsole("/dev/tty");
  if (!console) {
    Say("needs a terminal whose type (TERM) is known");
    return 1;
  }
  for (;;) {
    if (have_screen_) console->Present(screen_);
    if (end_ != End::kNone) break;
    if (stop_signalled) {
      end_ = End::kSignal;
      break;
    }
    const int terminal_fd = console->WaitFd();
    if (terminal_fd < 0) {
      end_ = End::kTerminalGone;
      break;
    }
    pollfd watched[2] = {{fd_, POLLIN, 0}, {terminal_fd, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno != EINTR) end_ = End::kClosed;
      // A resize comes as a signal; its key is read below.
    }
    if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) TakeFrames(console.get());
    if (end_ != End::kNone) continue;
    for (std::string key = console->ReadKey(); !key.empty(); key = console->ReadKey()) {
      if (key.size() == 1 && key[0] == kDetachKey) {
        end_ = End::kDetached;
        break;
      }
      if (key == kShellKey) shell_key_sent_ = true;
      const std::string frame = EncodeConsoleFrame(ConsoleMessage::kKey, key);
      // A door that is busy elsewhere (another console's shell) loses keys
      // rather than hold this console up.
      [[maybe_unused]] const ssize_t n = send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
  return Finish(end_, std::move(console));
}

int Attachment::Finish(End end, std::unique_ptr<TerminalConsole> console) {
  console.reset();  // the terminal back as it was
  switch (end) {
    case End::kDetached:
    case End::kSignal:
      std::printf("vestibar-console: detached from node %s; the door goes on.\n", name_.c_str());
      return 0;
    case End::kTerminalGone: return 1;
    case End::kProtocol:
      Say("node " + name_ + " sent what this console does not understand");
      return 1;
    case End::kClosed: {
      // Dropped while the door goes on (this console fell behind), or the
      // door is gone without a word (killed).
      const std::string path = RuntimeDir() + "/node" + name_ + ".sock";
      if (AskDoor(path, 1000)) {
        Say("node " + name_ + " closed this console; the door goes on");
        return 1;
      }
      break;
    }
    case End::kDoorEnded:
    case End::kNone: break;
  }
  if (have_screen_) std::fputs(ScreenAsText(screen_).c_str(), stdout);
  std::printf("vestibar-console: node %s ended.\n", name_.c_str());
  return 0;
}

int AttachTo(const std::string& name) {
  const std::string dir = RuntimeDir();
  bool missing = false;
  if (!CheckRuntimeDir(dir, missing)) return 1;
  std::vector<RunningDoor> others;
  const std::optional<RunningDoor> door = missing ? std::nullopt : FindDoor(dir, name, others);
  if (!door) {
    if (others.empty()) {
      Say("node " + name + " is not running (looked in " + dir + ")");
    } else {
      Say("node " + name + " runs more than one door; name one of them:");
      std::fputs(FormatDoorList(others).c_str(), stderr);
    }
    return 1;
  }
  std::string why;
  const int fd = ConnectToDoor(door->path, why);
  if (fd < 0) {
    Say("node " + door->name + ": " + why);
    return 1;
  }
  Attachment attachment(fd, door->name);
  ConsoleInfo info;
  if (!attachment.Greet(info)) return 1;
  if (const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); tty >= 0) {
    close(tty);
  } else {
    Say("attaching needs a terminal; without one, only the list works");
    return 1;
  }
  attachment.ShowHint(info);
  return attachment.Run();
}

}  // namespace
}  // namespace vestibar

int main(int argc, char** argv) {
  using namespace vestibar;
  CatchStopSignals();
  if (argc == 1) return ListDoors();
  const std::string arg = argv[1];
  if (arg == "-h" || arg == "--help") return Usage(0);
  if (argc != 2 || !IsDoorName(arg)) return Usage(2);
  return AttachTo(arg);
}
