#include "platform/posix_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/posix_link.h"

namespace vestibar {

namespace {

// Signals the shell must get in their default handling. The door ignores
// some of them (SIGPIPE always, the terminal's keys while it waits), and an
// ignored signal stays ignored across exec.
constexpr int kSignalsToReset[] = {SIGINT,  SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN,
                                   SIGTTOU, SIGHUP,  SIGTERM, SIGCHLD, SIGXFSZ};

// The highest descriptor looked at when close_range is not there.
constexpr long kMaxDescriptorScan = 65536;

// Default handling and an empty signal mask, as a freshly started program
// expects them.
void ResetSignals() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int sig : kSignalsToReset) sigaction(sig, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Keeps every descriptor above 2 out of the shell (the caller's line among
// them): a program the sysop leaves running must not hold the caller's
// connection open after the door has gone.
void CloseOthersOnExec() {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long limit = std::min(sysconf(_SC_OPEN_MAX), kMaxDescriptorScan);
  for (long fd = 3; fd < limit; ++fd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// Tells the door why the shell could not be started, and ends the child.
[[noreturn]] void ReportAndExit(int report_fd, int err) {
  [[maybe_unused]] const ssize_t n = write(report_fd, &err, sizeof err);
  _exit(127);
}

[[noreturn]] void ExecShell(const char* program, int report_fd) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  execvp(program, argv);
  ReportAndExit(report_fd, errno);
}

// The exit status as a shell reports it: the code, or 128 + the signal.
int StatusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

// How long a shell has to end after the door hung it up, before it is killed.
constexpr long long kHangUpGraceMs = 1000;

// Waits for a child, going on through signals the door catches.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  return StatusCode(status);
}

// The child as the terminal's session leader: it forks the shell and stays
// to give the terminal up once the shell is done. A session leader that
// simply exits hangs its terminal up (every terminal but a pty), which
// would take the door's console with it; TIOCNOTTY releases it without.
[[noreturn]] void LeadSession(const char* program, int report_fd) {
  signal(SIGHUP, SIG_IGN);  // the leader gets it when it lets go
  const pid_t shell = fork();
  if (shell < 0) ReportAndExit(report_fd, errno);
  if (shell == 0) {
    signal(SIGHUP, SIG_DFL);
    ExecShell(program, report_fd);
  }
  close(report_fd);
  const int code = WaitFor(shell);
  ioctl(STDIN_FILENO, TIOCNOTTY);
  _exit(code);
}

// Everything the child does between fork and exec.
[[noreturn]] void StartChild(const char* program, int terminal_fd, int report_fd) {
  ResetSignals();
  // The report pipe must not land on 0-2, where the terminal goes.
  if (report_fd <= STDERR_FILENO) report_fd = fcntl(report_fd, F_DUPFD_CLOEXEC, 3);
  // dup2 onto itself would keep the close-on-exec flag of a terminal that
  // sits on 0-2 already, so move such a one out of the way first.
  if (terminal_fd <= STDERR_FILENO) terminal_fd = fcntl(terminal_fd, F_DUPFD_CLOEXEC, 3);
  if (terminal_fd < 0 || dup2(terminal_fd, STDIN_FILENO) < 0 ||
      dup2(terminal_fd, STDOUT_FILENO) < 0 || dup2(terminal_fd, STDERR_FILENO) < 0)
    ReportAndExit(report_fd, errno);
  CloseOthersOnExec();
  // On the door's own controlling terminal the shell does its job control
  // there. Any other terminal becomes the shell's in a session of its own,
  // when no other session holds it.
  if (tcgetpgrp(STDIN_FILENO) < 0 && setsid() >= 0 && ioctl(STDIN_FILENO, TIOCSCTTY, 0) == 0)
    LeadSession(program, report_fd);
  ExecShell(program, report_fd);
}

// While alive, the terminal's interrupt and quit keys do not end the door
// (a shell without job control shares the door's process group).
class KeysIgnored {
 public:
  KeysIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~KeysIgnored() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  KeysIgnored(const KeysIgnored&) = delete;
  KeysIgnored& operator=(const KeysIgnored&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// A shell with job control may leave its own process group in the
// foreground of the door's controlling terminal; the door would then be
// stopped by its next change of terminal modes.
void TakeForegroundBack(int terminal_fd) {
  const pid_t foreground = tcgetpgrp(terminal_fd);
  if (foreground < 0 || foreground == getpgrp()) return;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetpgrp(terminal_fd, getpgrp());
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Sends `sig` to the shell and to whatever it runs in the terminal's
// foreground, as a terminal that hangs up does.
void SignalShell(pid_t child, int terminal_fd, int sig) {
  const pid_t foreground = tcgetpgrp(terminal_fd);
  if (foreground > 0 && foreground != getpgrp()) kill(-foreground, sig);
  kill(getpgid(child) == child ? -child : child, sig);
}

long long SteadyMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// SIGCHLD held back for the length of a wait, so that sigtimedwait sees
// the shell end at once; the door's end signals still interrupt the wait.
class ChildSignalHeld {
 public:
  ChildSignalHeld() {
    sigemptyset(&child_);
    sigaddset(&child_, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child_, &old_);
  }
  ~ChildSignalHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  ChildSignalHeld(const ChildSignalHeld&) = delete;
  ChildSignalHeld& operator=(const ChildSignalHeld&) = delete;

  // Waits up to `ms` for a child to change state or a signal to arrive.
  void Wait(long long ms) const {
    timespec limit{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
    sigtimedwait(&child_, nullptr, &limit);
  }

 private:
  sigset_t child_{};
  sigset_t old_{};
};

// Waits for the shell as long as the sysop keeps it. Once the door is told
// to end (SIGHUP, SIGTERM) the shell is hung up, and killed should it
// outlive the grace: the door must reach its exit before the BBS's SIGKILL.
int WaitForShell(pid_t child, int terminal_fd) {
  const ChildSignalHeld held;
  long long hung_up_at = -1;
  bool killed = false;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return StatusCode(status);
    if (done < 0 && errno != EINTR) return 127;
    if (HangupSignalled() && hung_up_at < 0) {
      SignalShell(child, terminal_fd, SIGHUP);
      hung_up_at = SteadyMs();
    } else if (hung_up_at >= 0 && !killed && SteadyMs() - hung_up_at >= kHangUpGraceMs) {
      SignalShell(child, terminal_fd, SIGKILL);
      killed = true;
    }
    // A second at most, so that an end signal that came just before the
    // wait began is seen in time.
    held.Wait(hung_up_at < 0 ? 1000 : 100);
  }
}

// What the child reported through the pipe: 0 when the shell started,
// else the errno of the failed step.
int ReadStartError(int report_fd) {
  int err = 0;
  ssize_t n;
  do {
    n = read(report_fd, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

}  // namespace

int PosixShell::RunShell(const std::string& program) {
  if (terminal_fd_ < 0) {
    errno = ENOTTY;
    return -1;
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  KeysIgnored keys_ignored;
  const pid_t child = fork();
  if (child < 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    errno = err;
    return -1;
  }
  if (child == 0) StartChild(program.c_str(), terminal_fd_, report[1]);

  close(report[1]);
  const int start_error = ReadStartError(report[0]);
  close(report[0]);
  const int code = WaitForShell(child, terminal_fd_);
  TakeForegroundBack(terminal_fd_);
  if (start_error != 0) {
    errno = start_error;
    return -1;
  }
  return code;
}

}  // namespace vestibar
