// Runs the real quillm binary for end-to-end tests: in a board directory of
// its own, with the caller on a socketpair and the sysop's console on a
// pseudo-terminal when asked, and reads what each side is shown.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vestibar::testing {

// A fresh copy of the example board in a temporary directory.
std::string MakeBoardCopy();
// How often `what` occurs in `text`.
std::size_t CountOf(const std::string& text, const std::string& what);

struct DoorRun {
  std::vector<std::string> arguments;          // after the program name
  std::map<std::string, std::string> env;      // added to a clean environment, where
                                               // VESTIBAR_CHARSET is cp437 and
                                               // VESTIBAR_RUNTIME_DIR <board>/.run unless set here
  bool caller_on_socket = false;               // the caller at fd 3 (VESTIBAR_LINK=fd:3)
  bool caller_on_stdio = false;                // the caller's socket as stdin and stdout
  bool caller_on_pty = false;                  // the caller on a pty that the door opens by path
  std::function<void(const std::string& path)> before_start;  // sees the caller's pty before the door runs
  bool link_in_env = true;                     // name the caller's line in VESTIBAR_LINK
  bool console_on_pty = false;                 // the sysop's console on a pty (VESTIBAR_CONSOLE)
  long file_size_limit = 0;                    // the door's RLIMIT_FSIZE in bytes; 0 leaves it
  std::string program;                         // the door's program; empty: the one built
};

class DoorProcess {
 public:
  DoorProcess(const std::string& board_dir, const DoorRun& run);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Waits until `text` has appeared in what the caller (or the console) was
  // sent since the last Take; false when it did not within `limit`.
  bool WaitCaller(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(15));
  bool WaitConsole(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Waits until `done` holds (it may look at the bytes seen so far).
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Answers with `enter` every page and continue prompt the caller was shown
  // since the test last sent something, and every one after, until the main
  // menu is back.
  bool EnterUntilMenu(const std::string& enter = "\r");
  void SendCaller(const std::string& bytes);
  void SendConsole(const std::string& bytes);
  // The caller hangs up.
  void CloseCaller();
  // The door's process, for the signals a BBS sends it.
  int pid() const { return pid_; }
  // The pty slave the door opens with caller_on_pty; the test holds it
  // open meanwhile, as a BBS holds its port.
  const std::string& CallerPtyPath() const { return caller_pty_path_; }
  // Sends the door a signal.
  void Signal(int signal_number);
  // Everything received so far on each side.
  const std::string& CallerBytes() const { return caller_seen_; }
  const std::string& ConsoleBytes() const { return console_seen_; }
  // The door's process, for signals and /proc while it runs.
  int Pid() const { return pid_; }
  // Waits for the door to end; its exit code, or -1 when it did not end in
  // time or died by a signal.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  void Pump(int timeout_ms);
  bool WaitFor(const std::string& text, const std::string& seen, std::chrono::milliseconds limit);

  int pid_ = -1;
  int caller_fd_ = -1;
  int caller_pty_slave_ = -1;
  std::string caller_pty_path_;
  int console_fd_ = -1;
  std::string caller_seen_;
  std::size_t seen_at_last_send_ = 0;  // how much the caller had seen when the test last typed
  std::string console_seen_;
  bool exited_ = false;
  int exit_code_ = -1;
};

}  // namespace vestibar::testing
