#include "platform/console_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/local_screen.h"

namespace vestibar {

namespace {

constexpr std::uint64_t kListenerId = 0;
constexpr std::uint64_t kTimerId = 1;
// What the kernel may hold for one console on top of what waits here.
constexpr int kSocketBuffer = 64 * 1024;
// Keys typed and not yet taken; a flood beyond is lost.
constexpr std::size_t kMaxQueuedKeys = 256;
// How much one console may send in one service round.
constexpr int kReadsPerRound = 16;
// How long the end waits for consoles to take the last screen.
constexpr long long kFarewellMs = 300;
// Doors of one node at once that each get a socket name.
constexpr int kMaxNamesPerNode = 99;

// The signals whose default ends the process; the socket goes with it.
constexpr int kFatalSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGABRT};
constexpr int kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// What the signal handler needs, set up before it is installed.
char removal_path[sizeof(sockaddr_un{}.sun_path)];
volatile sig_atomic_t removal_pid = 0;
struct sigaction previous_actions[kFatalSignalCount];
bool actions_replaced[kFatalSignalCount];

void RemoveSocketAndDie(int sig) {
  // Only the door itself: a child between fork and exec runs this too.
  if (removal_pid == getpid()) unlink(removal_path);
  raise(sig);  // SA_RESETHAND has put the default back
}

void RemoveOnFatalSignals(const std::string& path) {
  std::memcpy(removal_path, path.c_str(), path.size() + 1);
  removal_pid = getpid();
  for (int i = 0; i < kFatalSignalCount; ++i) {
    struct sigaction current {};
    sigaction(kFatalSignals[i], nullptr, &current);
    actions_replaced[i] = false;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = RemoveSocketAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    if (sigaction(kFatalSignals[i], &action, &previous_actions[i]) == 0) actions_replaced[i] = true;
  }
}

void StopRemovingOnFatalSignals() {
  if (removal_pid != getpid()) return;
  removal_pid = 0;
  for (int i = 0; i < kFatalSignalCount; ++i)
    if (actions_replaced[i]) sigaction(kFatalSignals[i], &previous_actions[i], nullptr);
}

std::string ErrnoText(int err) { return std::strerror(err); }

long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Whether a door listens on the socket at `path`. Only a refused
// connection says nobody does; anything else leaves the name alone.
bool SomeoneListens(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  const sockaddr_un address = SocketAddress(path);
  const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int err = errno;
  close(fd);
  return result == 0 || (err != ECONNREFUSED && err != ENOENT);
}

std::string SocketName(int node, int k) {
  return "node" + std::to_string(node) + (k == 1 ? "" : "-" + std::to_string(k)) + ".sock";
}

// Binds a listening socket at `path`, readable and writable by the owner
// alone. -1 with errno when not.
int BindListener(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_un address = SocketAddress(path);
  const mode_t old_mask = umask(0177);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int err = errno;
  umask(old_mask);
  if (bound != 0 || listen(fd, 8) != 0) {
    const int failure = bound != 0 ? err : errno;
    if (bound == 0) unlink(path.c_str());
    close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

bool AddToEpoll(int epoll_fd, int fd, std::uint64_t id) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = id;
  return epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
}

// Whether the peer on `fd` runs as this process's user or as root.
bool PeerMayAttach(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == geteuid() || credentials.uid == 0;
}

// A short message to a connection that is turned away; it may be lost.
void SendRefusal(int fd, ConsoleRefusal why) {
  const std::string frame =
      EncodeConsoleFrame(ConsoleMessage::kRefused, std::string(1, static_cast<char>(why)));
  [[maybe_unused]] const ssize_t n = send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

std::string ConsoleRuntimeDir(const char* runtime_dir_env, const char* xdg_runtime_dir_env, uid_t uid) {
  if (runtime_dir_env != nullptr && runtime_dir_env[0] != '\0') return runtime_dir_env;
  if (xdg_runtime_dir_env != nullptr && xdg_runtime_dir_env[0] != '\0')
    return std::string(xdg_runtime_dir_env) + "/vestibar";
  return "/tmp/vestibar-" + std::to_string(uid);
}

int OpenRuntimeDir(const std::string& dir, RuntimeDirUser user, std::string& why) {
  const bool door = user == RuntimeDirUser::kDoor;
  if (door && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot make " + dir + " (" + ErrnoText(errno) + ")";
    return -1;
  }
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = dir + " cannot be used (" + ErrnoText(errno) + ")";
    return -1;
  }
  struct stat info {};
  const uid_t me = geteuid();
  if (fstat(fd, &info) != 0) {
    why = dir + " cannot be used (" + ErrnoText(errno) + ")";
  } else if (!(info.st_uid == me || (!door && (info.st_uid == 0 || me == 0)))) {
    why = dir + " belongs to another user";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = dir + " may be written by other users";
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

std::unique_ptr<SysopConsoles> SysopConsoles::Listen(ConsoleServerOptions options, std::string& why) {
  const int dir_fd = OpenRuntimeDir(options.dir, RuntimeDirUser::kDoor, why);
  if (dir_fd < 0) return nullptr;
  std::unique_ptr<SysopConsoles> server(new SysopConsoles(std::move(options)));
  const ConsoleServerOptions& o = server->options_;
  // Doors of one user starting together take their names one at a time.
  while (flock(dir_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  for (int k = 1; k <= kMaxNamesPerNode && server->listen_fd_ < 0; ++k) {
    const std::string path = o.dir + "/" + SocketName(o.node, k);
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
      why = "the socket path " + path + " is too long";
      break;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
      // Something that is no socket is not ours to remove.
      if (!S_ISSOCK(info.st_mode) || SomeoneListens(path)) continue;
      unlink(path.c_str());
    }
    const int fd = BindListener(path);
    if (fd < 0) {
      if (errno == EADDRINUSE) continue;
      why = "cannot listen on " + path + " (" + ErrnoText(errno) + ")";
      break;
    }
    server->listen_fd_ = fd;
    server->path_ = path;
    if (lstat(path.c_str(), &info) == 0) {
      server->socket_dev_ = info.st_dev;
      server->socket_ino_ = info.st_ino;
    }
  }
  close(dir_fd);  // and with it the lock
  if (server->listen_fd_ < 0) {
    if (why.empty()) why = "no free socket name for node " + std::to_string(o.node) + " in " + o.dir;
    return nullptr;
  }
  server->epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  server->timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (server->epoll_fd_ < 0 || server->timer_fd_ < 0 ||
      !AddToEpoll(server->epoll_fd_, server->listen_fd_, kListenerId) ||
      !AddToEpoll(server->epoll_fd_, server->timer_fd_, kTimerId)) {
    why = "cannot wait for consoles (" + ErrnoText(errno) + ")";
    return nullptr;  // the destructor removes the socket again
  }
  if (o.remove_on_fatal_signals) RemoveOnFatalSignals(server->path_);
  return server;
}

SysopConsoles::SysopConsoles(ConsoleServerOptions options) : options_(std::move(options)) {}

SysopConsoles::~SysopConsoles() {
  if (!pending_.empty()) BroadcastScreen(std::exchange(pending_, {}));
  Broadcast(EncodeConsoleFrame(ConsoleMessage::kEnded));
  WaitForOutput(kFarewellMs);
  for (const auto& peer : peers_) close(peer->fd);
  if (options_.remove_on_fatal_signals) StopRemovingOnFatalSignals();
  if (listen_fd_ >= 0) {
    // Only our own socket: never one another door has put there since.
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0 && info.st_dev == socket_dev_ && info.st_ino == socket_ino_)
      unlink(path_.c_str());
    close(listen_fd_);
  }
  if (timer_fd_ >= 0) close(timer_fd_);
  if (epoll_fd_ >= 0) close(epoll_fd_);
}

long long SysopConsoles::Now() const {
  return options_.now_ms ? options_.now_ms() : MonotonicMs();
}

void SysopConsoles::Present(const LocalScreen& screen, bool now) {
  screen_ = &screen;
  if (Attached() == 0) return;
  if (!shown_any_ || screen.Version() != shown_version_) {
    std::string frame = EncodeConsoleFrame(ConsoleMessage::kScreen, EncodeScreen(screen));
    shown_version_ = screen.Version();
    shown_any_ = true;
    // Cells drawn again as they were (the status rows redrawn within the
    // same minute) are no news to consoles that all have that screen.
    if (all_have_latest_ && frame == latest_) {
      pending_.clear();
    } else {
      pending_ = std::move(frame);
    }
  }
  SendPendingIfDue(now);
  RemoveDead();
}

std::string SysopConsoles::ReadKey() {
  Service();
  if (keys_.empty()) return {};
  TypedKey typed = std::move(keys_.front());
  keys_.pop_front();
  last_key_peer_ = typed.peer;
  return std::move(typed.key);
}

void SysopConsoles::Beep() {
  Broadcast(EncodeConsoleFrame(ConsoleMessage::kBeep));
  RemoveDead();
}

bool SysopConsoles::CanRunShell() const {
  const Peer* peer = Find(last_key_peer_);
  return peer != nullptr && peer->attached && !peer->dead;
}

void SysopConsoles::RunShell() {
  Peer* peer = Find(last_key_peer_);
  if (peer == nullptr || !peer->attached || peer->dead) return;
  // The others see what the door left on the screen before it stood still.
  if (!pending_.empty()) {
    BroadcastScreen(std::exchange(pending_, {}));
    last_sent_ms_ = Now();
    sent_any_ = true;
  }
  peer->shell_asked = true;
  peer->shell_done = false;
  Queue(*peer, EncodeConsoleFrame(ConsoleMessage::kRunShell));
  while (!peer->dead && !peer->shell_done) {
    pollfd watched{peer->fd, static_cast<short>(POLLIN | (peer->out.empty() ? 0 : POLLOUT)), 0};
    if (poll(&watched, 1, -1) < 0 && errno != EINTR) break;
    Flush(*peer);
    if (!peer->dead) ReadPeer(*peer);
  }
  peer->shell_asked = false;
  if (!peer->out.empty()) peer->stalled_since = Now();  // its time to catch up starts now
  RemoveDead();
}

std::size_t SysopConsoles::Attached() const {
  return static_cast<std::size_t>(std::count_if(
      peers_.begin(), peers_.end(), [](const auto& peer) { return peer->attached && !peer->dead; }));
}

// A connection that cannot be taken (no descriptors left) would keep the
// listening socket readable and the door's wait from ever waiting: the
// socket leaves the wait for a second.
void SysopConsoles::PauseListening() {
  epoll_event none{};
  none.data.u64 = kListenerId;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, listen_fd_, &none) == 0) listen_again_ms_ = Now() + 1000;
}

// One round of everything that is ready, without waiting.
void SysopConsoles::Service() {
  if (listen_again_ms_ >= 0 && Now() >= listen_again_ms_) {
    epoll_event again{};
    again.events = EPOLLIN;
    again.data.u64 = kListenerId;
    epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, listen_fd_, &again);
    listen_again_ms_ = -1;
  }
  epoll_event events[kMaxConsoles + 2];
  const int ready = epoll_wait(epoll_fd_, events, static_cast<int>(std::size(events)), 0);
  for (int i = 0; i < ready; ++i) {
    const std::uint64_t id = events[i].data.u64;
    if (id == kListenerId) {
      AcceptAll();
    } else if (id == kTimerId) {
      std::uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t n = read(timer_fd_, &expirations, sizeof expirations);
      timer_armed_ = false;
      SendPendingIfDue();
    } else if (Peer* peer = Find(id); peer != nullptr && !peer->dead) {
      ReadPeer(*peer);
    }
  }
  for (const auto& peer : peers_)
    if (!peer->dead && !peer->out.empty()) Flush(*peer);
  RemoveDead();
}

void SysopConsoles::AcceptAll() {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) PauseListening();
      return;
    }
    if (!PeerMayAttach(fd)) {
      SendRefusal(fd, ConsoleRefusal::kOtherUser);
      close(fd);
      continue;
    }
    if (peers_.size() >= kMaxConsoles) {
      SendRefusal(fd, ConsoleRefusal::kBusy);
      close(fd);
      continue;
    }
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
    auto peer = std::make_unique<Peer>();
    peer->fd = fd;
    peer->id = next_id_++;
    if (!AddToEpoll(epoll_fd_, fd, peer->id)) {
      close(fd);
      continue;
    }
    peers_.push_back(std::move(peer));
  }
}

void SysopConsoles::ReadPeer(Peer& peer) {
  char buffer[4096];
  for (int round = 0; round < kReadsPerRound && !peer.dead; ++round) {
    const ssize_t n = recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      peer.dead = true;
      return;
    }
    peer.requests.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    while (!peer.dead) {
      const auto request = peer.requests.Next();
      if (!request) break;
      Handle(peer, *request);
    }
  }
}

void SysopConsoles::Handle(Peer& peer, const ConsoleRequests::Request& request) {
  using Kind = ConsoleRequests::Kind;
  switch (request.kind) {
    case Kind::kQuery:
      Queue(peer, EncodeConsoleFrame(ConsoleMessage::kInfo, EncodeConsoleInfo(options_.info())));
      peer.dead = true;  // one answer per question
      break;
    case Kind::kAttach: {
      const bool first = Attached() == 0;
      peer.attached = true;
      Queue(peer, EncodeConsoleFrame(ConsoleMessage::kInfo, EncodeConsoleInfo(options_.info())));
      if (screen_ != nullptr) {
        std::string frame = EncodeConsoleFrame(ConsoleMessage::kScreen, EncodeScreen(*screen_));
        Queue(peer, frame);
        if (first) {
          // Nobody else needs what this one was just shown.
          shown_version_ = screen_->Version();
          shown_any_ = true;
          pending_.clear();
          latest_ = std::move(frame);
          all_have_latest_ = true;
        } else {
          all_have_latest_ = false;  // this one may have a newer screen than the others
        }
      }
      break;
    }
    case Kind::kKey:
      if (keys_.size() < kMaxQueuedKeys) keys_.push_back({peer.id, request.key});
      break;
    case Kind::kShellDone:
      if (peer.shell_asked) peer.shell_done = true;
      break;
    case Kind::kClose:
      if (request.refusal) SendRefusal(peer.fd, *request.refusal);
      peer.dead = true;
      break;
  }
}

// A message that must arrive: after the screen it may be waiting behind.
void SysopConsoles::Queue(Peer& peer, const std::string& bytes) {
  if (peer.dead) return;
  if (peer.screen_due) {
    peer.out += latest_;
    peer.screen_due = false;
  }
  peer.out += bytes;
  Flush(peer);
}

// The latest screen: now when nothing else is on its way, else once that
// has gone.
void SysopConsoles::QueueScreen(Peer& peer) {
  if (peer.dead) return;
  if (peer.out.empty()) {
    peer.out = latest_;
    Flush(peer);
  } else {
    peer.screen_due = true;
    Flush(peer);
  }
}

void SysopConsoles::Flush(Peer& peer) {
  while (!peer.out.empty() && !peer.dead) {
    const ssize_t n = send(peer.fd, peer.out.data(), peer.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      peer.out.erase(0, static_cast<std::size_t>(n));
      if (peer.out.empty() && peer.screen_due) {
        peer.out = latest_;
        peer.screen_due = false;
      }
      peer.stalled_since = -1;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      peer.dead = true;
    }
  }
  if (peer.out.empty() || peer.dead) return;
  const long long now = Now();
  if (peer.stalled_since < 0) peer.stalled_since = now;
  // A console in the sysop's shell reads nothing until the shell ends.
  const bool stalled = !peer.shell_asked && now - peer.stalled_since > kMaxStallMs;
  if (stalled || peer.out.size() > kMaxBacklog) peer.dead = true;
}

void SysopConsoles::Broadcast(const std::string& bytes) {
  for (const auto& peer : peers_)
    if (peer->attached) Queue(*peer, bytes);
}

void SysopConsoles::BroadcastScreen(std::string frame) {
  latest_ = std::move(frame);
  all_have_latest_ = true;
  for (const auto& peer : peers_)
    if (peer->attached) QueueScreen(*peer);
}

void SysopConsoles::SendPendingIfDue(bool at_once) {
  if (pending_.empty()) return;
  const long long now = Now();
  const long long due = last_sent_ms_ + kMinScreenGapMs;
  if (sent_any_ && now < due && !at_once) {
    ArmTimer(due - now);
    return;
  }
  BroadcastScreen(std::exchange(pending_, {}));
  last_sent_ms_ = now;
  sent_any_ = true;
}

void SysopConsoles::ArmTimer(long long ms) {
  if (timer_armed_) return;
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000L;
  if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  timer_armed_ = timerfd_settime(timer_fd_, 0, &when, nullptr) == 0;
}

void SysopConsoles::RemoveDead() {
  std::erase_if(peers_, [](const std::unique_ptr<Peer>& peer) {
    if (!peer->dead) return false;
    close(peer->fd);  // also takes it out of the epoll set
    return true;
  });
}

SysopConsoles::Peer* SysopConsoles::Find(std::uint64_t id) const {
  for (const auto& peer : peers_)
    if (peer->id == id) return peer.get();
  return nullptr;
}

// Lets attached consoles take what is still unsent, for at most `limit_ms`
// of real time.
void SysopConsoles::WaitForOutput(long long limit_ms) {
  const long long deadline = MonotonicMs() + limit_ms;
  for (;;) {
    std::vector<pollfd> watched;
    std::vector<Peer*> waiting;
    for (const auto& peer : peers_) {
      if (peer->dead || peer->out.empty()) continue;
      watched.push_back(pollfd{peer->fd, POLLOUT, 0});
      waiting.push_back(peer.get());
    }
    const long long left = deadline - MonotonicMs();
    if (watched.empty() || left <= 0) return;
    if (poll(watched.data(), watched.size(), static_cast<int>(left)) < 0 && errno != EINTR) return;
    for (Peer* peer : waiting) Flush(*peer);
  }
}

}  // namespace vestibar
