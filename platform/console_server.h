// The door's side of the sysop's consoles. A door with no terminal of its
// own listens on a Unix-domain socket while it runs; vestibar-console
// connects there to list the door, or to attach: it is then shown the local
// screen and its keys act as the local keyboard's would.
//
// Nothing here may slow the door or its caller: everything is non-blocking,
// the descriptors join the door's own wait through one epoll descriptor
// (WaitFd), screen updates go out at most 30 times a second, and a console
// that falls behind by more than a bounded backlog is dropped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console_protocol.h"

namespace vestibar {

class LocalScreen;

// The folder for the doors' sockets: VESTIBAR_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/vestibar, else /tmp/vestibar-<uid>. An empty setting
// counts as unset.
std::string ConsoleRuntimeDir(const char* runtime_dir_env, const char* xdg_runtime_dir_env, uid_t uid);

// Opens the runtime folder for use. The door makes it (0700) when it is
// missing and uses it only when it owns it; a console also trusts one of
// root's, and root any. Either refuses a folder that is no folder (a
// symbolic link included) or that its group or others may write: they
// could put a socket of theirs where a console looks for a door. Returns
// the open descriptor, or -1 with the reason in `why`.
enum class RuntimeDirUser { kDoor, kConsole };
int OpenRuntimeDir(const std::string& dir, RuntimeDirUser user, std::string& why);

struct ConsoleServerOptions {
  std::string dir;  // the runtime folder
  int node = 1;
  std::function<ConsoleInfo()> info;  // what a listing shows, asked when a console asks
  // Milliseconds on a clock that only moves forward; CLOCK_MONOTONIC when empty.
  std::function<long long()> now_ms;
  // Remove the socket when a signal that ends the process arrives (the
  // door's own signals are left to it).
  bool remove_on_fatal_signals = false;
};

class SysopConsoles {
 public:
  // At most this many screens a second go to the consoles.
  static constexpr int kMaxScreensPerSecond = 30;
  static constexpr long long kMinScreenGapMs = (1000 + kMaxScreensPerSecond - 1) / kMaxScreensPerSecond;
  // A console that falls behind gets fewer screens, never a queue of them:
  // while one is on its way, only the latest waits behind it. One that
  // takes nothing of what waits for this long is dropped, and so is one
  // whose other messages pile up beyond kMaxBacklog.
  static constexpr long long kMaxStallMs = 5000;
  static constexpr std::size_t kMaxBacklog = 64 * 1024;
  // Connections at once; more are turned away.
  static constexpr std::size_t kMaxConsoles = 16;

  // Makes the socket in the runtime folder: node<N>.sock, or node<N>-<k>.sock
  // while another door of the same node answers there; a socket nobody
  // answers on is an old door's and is replaced. Null, with the reason in
  // `why`, when there can be none.
  static std::unique_ptr<SysopConsoles> Listen(ConsoleServerOptions options, std::string& why);
  // Sends the last screen and the end to the consoles (each gets a moment to
  // take them) and removes the socket.
  ~SysopConsoles();
  SysopConsoles(const SysopConsoles&) = delete;
  SysopConsoles& operator=(const SysopConsoles&) = delete;

  const std::string& Path() const { return path_; }
  // One descriptor that is readable whenever a console connects or sends
  // something, or a held-back screen is due.
  int WaitFd() const { return epoll_fd_; }

  // Shows the screen to the attached consoles (held back while the last
  // one went out less than a thirtieth of a second ago, unless `now`: the
  // door is about to stand still). `screen` must stay valid while the door
  // runs: a console that attaches later is shown it.
  void Present(const LocalScreen& screen, bool now = false);
  // Serves the consoles (new ones, their messages, a due screen) and gives
  // the next key any of them typed, as a PC key text; empty when none.
  std::string ReadKey();
  void Beep();
  // Whether the console that typed the last key is still attached: the one
  // the sysop's shell would run on.
  bool CanRunShell() const;
  // Has that console run the sysop's shell on its own terminal and waits,
  // serving nothing else, until it says the shell ended or goes away.
  void RunShell();
  // Consoles attached now.
  std::size_t Attached() const;

 private:
  struct Peer {
    int fd = -1;
    std::uint64_t id = 0;
    ConsoleRequests requests;
    std::string out;  // bytes not yet taken by the socket
    bool screen_due = false;       // the latest screen goes out once `out` is empty
    long long stalled_since = -1;  // since when `out` has waited, -1 while empty
    bool attached = false;
    bool dead = false;
    bool shell_asked = false;
    bool shell_done = false;
  };

  explicit SysopConsoles(ConsoleServerOptions options);
  long long Now() const;
  void Service();
  void AcceptAll();
  void PauseListening();
  void ReadPeer(Peer& peer);
  void Handle(Peer& peer, const ConsoleRequests::Request& request);
  void Queue(Peer& peer, const std::string& bytes);
  void QueueScreen(Peer& peer);
  void Flush(Peer& peer);
  void Broadcast(const std::string& bytes);
  void BroadcastScreen(std::string frame);
  void SendPendingIfDue(bool now = false);
  void ArmTimer(long long ms);
  void RemoveDead();
  Peer* Find(std::uint64_t id) const;
  void WaitForOutput(long long limit_ms);

  ConsoleServerOptions options_;
  std::string path_;
  dev_t socket_dev_ = 0;
  ino_t socket_ino_ = 0;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int timer_fd_ = -1;
  bool timer_armed_ = false;
  long long listen_again_ms_ = -1;  // when a paused listening socket rejoins the wait
  std::vector<std::unique_ptr<Peer>> peers_;
  std::uint64_t next_id_ = 2;  // 0 is the listening socket, 1 the timer
  struct TypedKey {
    std::uint64_t peer = 0;
    std::string key;
  };
  std::deque<TypedKey> keys_;
  std::uint64_t last_key_peer_ = 0;
  const LocalScreen* screen_ = nullptr;
  std::uint64_t shown_version_ = 0;  // the version of the screen last encoded
  bool shown_any_ = false;
  std::string pending_;  // a screen held back, whole message
  std::string latest_;   // the screen last sent out, whole message
  bool all_have_latest_ = false;  // no console was shown another screen since
  long long last_sent_ms_ = 0;
  bool sent_any_ = false;
};

}  // namespace vestibar
