#include "support/door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vestibar::testing {

namespace fs = std::filesystem;

std::string MakeBoardCopy() {
  char pattern[] = "/tmp/quillm-board-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  fs::copy(fs::path(QUILLM_SOURCE_DIR) / "examples", pattern, fs::copy_options::recursive);
  return pattern;
}

DoorProcess::DoorProcess(const std::string& board_dir, const DoorRun& run) {
  int caller_pair[2] = {-1, -1};
  const bool caller = run.caller_on_socket || run.caller_on_stdio;
  if (caller && socketpair(AF_UNIX, SOCK_STREAM, 0, caller_pair) != 0)
    throw std::runtime_error("socketpair failed");
  int caller_master = -1;
  if (run.caller_on_pty) {
    char name[256] = {0};
    if (openpty(&caller_master, &caller_pty_slave_, name, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    caller_pty_path_ = name;
    if (run.before_start) run.before_start(caller_pty_path_);
  }
  int console_master = -1, console_slave = -1;
  char console_name[256] = {0};
  if (run.console_on_pty) {
    winsize size{25, 80, 0, 0};
    if (openpty(&console_master, &console_slave, console_name, nullptr, &size) != 0)
      throw std::runtime_error("openpty failed");
  }

  pid_ = fork();
  if (pid_ == 0) {
    if (chdir(board_dir.c_str()) != 0) _exit(120);
    // The door runs with no terminal of its own: stdin and stdout go nowhere,
    // so that only the caller's line and the console carry anything.
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    setsid();
    for (const char* name : {"VESTIBAR_LINK", "VESTIBAR_TELNET", "VESTIBAR_CONSOLE"}) unsetenv(name);
    // A caller who answers the ANSI probe and no more: unless the test says
    // otherwise, the character set is not measured.
    setenv("VESTIBAR_CHARSET", "cp437", 1);
    // A door without a terminal listens for sysop consoles: in a folder of
    // this run's own, not among the sockets of the machine's real doors.
    setenv("VESTIBAR_RUNTIME_DIR", (board_dir + "/.run").c_str(), 1);
    if (run.caller_on_stdio) {
      dup2(caller_pair[1], 0);
      dup2(caller_pair[1], 1);
      if (run.link_in_env) setenv("VESTIBAR_LINK", "stdio", 1);
    } else if (run.caller_on_socket) {
      dup2(caller_pair[1], 3);
      if (run.link_in_env) setenv("VESTIBAR_LINK", "fd:3", 1);
    } else if (run.caller_on_pty && run.link_in_env) {
      setenv("VESTIBAR_LINK", caller_pty_path_.c_str(), 1);
    }
    if (run.console_on_pty) {
      setenv("VESTIBAR_CONSOLE", console_name, 1);
      setenv("TERM", "xterm", 1);
    }
    for (const auto& [name, value] : run.env) setenv(name.c_str(), value.c_str(), 1);
    if (run.file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(run.file_size_limit), static_cast<rlim_t>(run.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
    }
    std::vector<char*> argv;
    std::string program = run.program.empty() ? QUILLM_BINARY : run.program;
    argv.push_back(program.data());
    std::vector<std::string> args = run.arguments;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (int fd = 4; fd < 256; ++fd) close(fd);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (caller) {
    close(caller_pair[1]);
    caller_fd_ = caller_pair[0];
  }
  if (run.caller_on_pty) caller_fd_ = caller_master;
  if (run.console_on_pty) {
    close(console_slave);
    console_fd_ = console_master;
  }
}

DoorProcess::~DoorProcess() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (caller_fd_ >= 0) close(caller_fd_);
  if (caller_pty_slave_ >= 0) close(caller_pty_slave_);
  if (console_fd_ >= 0) close(console_fd_);
}

// Reads whatever either side has for us, waiting at most timeout_ms.
void DoorProcess::Pump(int timeout_ms) {
  pollfd fds[2] = {{caller_fd_, POLLIN, 0}, {console_fd_, POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) <= 0) return;
  char buffer[65536];
  if (caller_fd_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
    ssize_t n = read(caller_fd_, buffer, sizeof buffer);
    if (n > 0) caller_seen_.append(buffer, static_cast<std::size_t>(n));
  }
  if (console_fd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
    ssize_t n = read(console_fd_, buffer, sizeof buffer);
    if (n > 0) console_seen_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool DoorProcess::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Pump(50);
  }
  return true;
}

bool DoorProcess::EnterUntilMenu(const std::string& enter) {
  const std::size_t menus = CountOf(caller_seen_, "Your Choice");
  std::size_t answered = CountOf(caller_seen_.substr(0, seen_at_last_send_), "to Continue");
  return WaitUntil([&] {
    if (CountOf(caller_seen_, "Your Choice") > menus) return true;
    if (const std::size_t prompts = CountOf(caller_seen_, "to Continue"); prompts > answered) {
      answered = prompts;
      SendCaller(enter);
    }
    return false;
  });
}

bool DoorProcess::WaitFor(const std::string& text, const std::string& seen,
                          std::chrono::milliseconds limit) {
  return WaitUntil([&] { return seen.find(text) != std::string::npos; }, limit);
}

bool DoorProcess::WaitCaller(const std::string& text, std::chrono::milliseconds limit) {
  return WaitFor(text, caller_seen_, limit);
}

bool DoorProcess::WaitConsole(const std::string& text, std::chrono::milliseconds limit) {
  return WaitFor(text, console_seen_, limit);
}

void DoorProcess::SendCaller(const std::string& bytes) {
  if (caller_fd_ < 0) return;
  seen_at_last_send_ = caller_seen_.size();
  [[maybe_unused]] ssize_t n = write(caller_fd_, bytes.data(), bytes.size());
}

void DoorProcess::SendConsole(const std::string& bytes) {
  if (console_fd_ < 0) return;
  [[maybe_unused]] ssize_t n = write(console_fd_, bytes.data(), bytes.size());
}

void DoorProcess::CloseCaller() {
  if (caller_fd_ >= 0) close(caller_fd_);
  caller_fd_ = -1;
}

void DoorProcess::Signal(int signal_number) {
  if (!exited_ && pid_ > 0) kill(pid_, signal_number);
}

int DoorProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!exited_) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    Pump(50);  // keep draining, so the door never blocks on a full pipe
  }
  return exit_code_;
}

}  // namespace vestibar::testing
