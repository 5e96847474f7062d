// The real quillm as a sysop meets it from a shell or a BBS: --help,
// --version and --check, and what each start-up failure leaves behind:
// the cause in VESTIB.ERR and in the system log, nothing on stderr.
//
// The system log is caught without a log daemon: each door runs in a mount
// namespace of its own whose /dev/log is a datagram socket this test reads.
// Where no namespace can be made (no root, no user namespaces) the log's
// side is skipped, and said so.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vestibar {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr uid_t kNobody = 65534;

// Writes a whole small text to a /proc file; false when refused.
bool WriteProcFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// In a child about to run quillm: a private mount namespace whose /dev holds
// links to every entry of the real /dev, and "log" to `socket_path`.
// `scratch` holds an empty folder "realdev" for the real /dev.
bool IsolateDevLog(const std::string& scratch, const std::string& socket_path) {
  if (unshare(CLONE_NEWNS) != 0) {
    // Not root: a user namespace gives the mount rights, keeping our own ids.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
      return false;
  }
  const std::string real = scratch + "/realdev";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("/dev", real.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
  if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) return false;
  DIR* dir = opendir(real.c_str());
  if (!dir) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "log") continue;
    if (symlink((real + "/" + name).c_str(), ("/dev/" + name).c_str()) != 0) return false;
  }
  closedir(dir);
  return symlink(socket_path.c_str(), "/dev/log") == 0;
}

// The system log of this test: a datagram socket that the doors' /dev/log
// points to. Each line comes as "<PRI>date quillm[pid]: text".
class LogSocket {
 public:
  explicit LogSocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind");
    chmod(path.c_str(), 0777);  // a door run as nobody logs too
  }
  ~LogSocket() { close(fd_); }
  // Every line received so far.
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) lines.emplace_back(buffer, n);
    return lines;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

struct Ran {
  int exit_code = -1;
  pid_t pid = -1;
  std::string out, err;
};

struct Start {
  std::string dir;                          // the working folder
  std::vector<std::string> arguments;
  std::map<std::string, std::string> env;  // besides a few cleared names
  bool unprivileged = false;                // as nobody when started by root
  const LogSocket* log = nullptr;           // the system log to give it
};

// One quillm, stdin from /dev/null, stdout and stderr kept.
class Quillm {
 public:
  Quillm(const Start& start, const std::string& scratch) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const std::string program_path = start.unprivileged ? testing::ProgramOthersCanRun(QUILLM_BINARY) : QUILLM_BINARY;
    pid_ = fork();
    if (pid_ == 0) {
      const int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      if (start.log && !IsolateDevLog(scratch, start.log->path())) _exit(121);
      if (start.unprivileged && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        _exit(122);
      if (chdir(start.dir.c_str()) != 0) _exit(120);
      for (const char* name : {"VESTIBAR_LINK", "VESTIBAR_TELNET", "VESTIBAR_CONSOLE", "VESTIBAR_CHARSET"})
        unsetenv(name);
      for (const auto& [name, value] : start.env) setenv(name.c_str(), value.c_str(), 1);
      std::string program = program_path;
      std::vector<std::string> args = start.arguments;
      std::vector<char*> argv{program.data()};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  // Reads both outputs to their end and waits for the exit; -1 as the code
  // when the program did not end within the limit or died of a signal.
  Ran Finish(std::chrono::seconds limit = std::chrono::seconds(60)) {
    Ran ran;
    ran.pid = pid_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* into[2] = {&ran.out, &ran.err};
    int open_ends = 2;
    while (open_ends > 0 && std::chrono::steady_clock::now() < deadline) {
      if (poll(fds, 2, 200) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          into[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_ends;
        }
      }
    }
    if (open_ends > 0) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    for (const pollfd& fd : fds)
      if (fd.fd >= 0) close(fd.fd);
    if (open_ends == 0 && WIFEXITED(status)) ran.exit_code = WEXITSTATUS(status);
    return ran;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

// Whether a door can be given a /dev/log of ours here.
bool CanIsolate(const std::string& scratch, const LogSocket& log) {
  const pid_t pid = fork();
  if (pid == 0) _exit(IsolateDevLog(scratch, log.path()) ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy of the example board, open to every user.
std::string BoardIn(const TempDir& dir, const std::string& name) {
  const std::string board = dir.Path(name);
  fs::copy(fs::path(QUILLM_SOURCE_DIR) / "examples", board, fs::copy_options::recursive);
  fs::permissions(board, fs::perms::all);
  return board;
}

const std::string kFirstLines = "DOOR.SYS\r\nThe Inkwell BBS\r\nAda\r\nQuill\r\n";

TEST(CommandLineE2e, StartUpFailuresLogTheirCauseAndWriteNothingToStderr) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directory(dir.Path("realdev"));
  LogSocket log(dir.Path("log"));
  const bool isolated = CanIsolate(dir.path(), log);

  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::function<std::string()> board;  // makes the working folder
    std::map<std::string, std::string> env;
    bool unprivileged;
    std::string first;  // the first log line up to its date
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"missing configuration", {"MISSING.CFG"}, [&] { return BoardIn(dir, "a"); }, {}, false,
       "Vestibar: ERROR #  53  in Line 10  ON ",
       "cannot open the configuration file MISSING.CFG: No such file or directory"},
      {"no configuration name", {}, [&] { return BoardIn(dir, "b"); }, {}, false, "Vestibar: ENDED ON ",
       "no configuration file was named on the command line"},
      {"missing drop file", {"QUILLM.CFG"},
       [&] {
         const std::string board = BoardIn(dir, "c");
         fs::remove(board + "/DOOR.SYS");
         return board;
       },
       {}, false, "Vestibar: ERROR #  53  in Line 30  ON ",
       "cannot open the drop file DOOR.SYS: No such file or directory"},
      {"unknown drop-file name", {"QUILLM.CFG"},
       [&] {
         const std::string board = BoardIn(dir, "d");
         WriteFile(board + "/QUILLM.CFG", "DOOR.SY\r\nBBS\r\nAda\r\nQuill\r\n");
         return board;
       },
       {}, false, "Vestibar: ENDED ON ",
       "line 1 of the configuration file QUILLM.CFG names the drop file \"DOOR.SY\", a kind the door cannot "
       "read (see the list of drop files)"},
      // The node's folder is the door's own; the board's folder, which
      // holds the drop file, is closed to it.
      {"unreadable board folder", {"QUILLM.CFG"},
       [&] {
         const std::string board = BoardIn(dir, "e");
         const std::string node = dir.Path("e-node");
         fs::create_directory(node);
         fs::permissions(node, fs::perms::all);
         WriteFile(node + "/QUILLM.CFG", "../e/DOOR.SYS\r\nBBS\r\nAda\r\nQuill\r\n");
         fs::permissions(board, fs::perms::none);
         return node;
       },
       {}, true, "Vestibar: ERROR #  53  in Line 30  ON ",
       "cannot open the drop file ../e/DOOR.SYS: Permission denied"},
      {"caller's line cannot be opened", {"QUILLM.CFG"}, [&] { return BoardIn(dir, "f"); },
       {{"VESTIBAR_LINK", "/nonexistent/ttyQ"}}, false, "Vestibar: ERROR #  68  in Line 16  ON ",
       "cannot open the caller's line /nonexistent/ttyQ: No such file or directory"},
      // Options count only as the first word: ./-name is a configuration.
      {"configuration named -name", {"./-name"},
       [&] {
         const std::string board = BoardIn(dir, "g");
         WriteFile(board + "/-name", "NODROP.SYS\r\nBBS\r\nAda\r\nQuill\r\n");
         return board;
       },
       {}, false, "Vestibar: ENDED ON ",
       "line 1 of the configuration file ./-name names the drop file \"NODROP.SYS\", a kind the door cannot "
       "read (see the list of drop files)"},
  };

  // All at once: each waits a few seconds on its failure screen.
  std::vector<std::string> folders;
  std::vector<std::unique_ptr<Quillm>> doors;
  for (const Case& c : cases) {
    folders.push_back(c.board());
    doors.push_back(std::make_unique<Quillm>(
        Start{folders.back(), c.arguments, c.env, c.unprivileged, isolated ? &log : nullptr}, dir.path()));
  }
  std::vector<Ran> runs;
  for (auto& door : doors) runs.push_back(door->Finish());
  fs::permissions(dir.Path("e"), fs::perms::owner_all);
  const std::vector<std::string> logged = log.Take();

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Ran& ran = runs[i];
    EXPECT_EQ(ran.exit_code, 0) << c.what;
    EXPECT_EQ(ran.err, "") << c.what << ": stderr may be the caller's line";
    EXPECT_EQ(ran.out, "") << c.what;
    const std::string error_log = ReadFile(folders[i] + "/VESTIB.ERR");
    const auto end_of_first = error_log.find("\r\n");
    ASSERT_NE(end_of_first, std::string::npos) << c.what;
    EXPECT_EQ(error_log.substr(0, c.first.size()), c.first) << c.what;
    EXPECT_EQ(error_log.substr(end_of_first + 2), "Vestibar: " + c.cause + "\r\n") << c.what;
    if (!isolated) continue;
    // <11>: the user facility, error priority.
    const std::string tag = "quillm[" + std::to_string(ran.pid) + "]: ";
    int found = 0;
    for (const std::string& line : logged) {
      if (line.find(tag) == std::string::npos) continue;
      ++found;
      EXPECT_EQ(line.substr(0, 4), "<11>") << c.what;
      EXPECT_EQ(line.substr(line.find(tag) + tag.size()), c.cause) << c.what;
    }
    EXPECT_EQ(found, 1) << c.what << ": one line in the system log";
  }
  if (!isolated) GTEST_SKIP() << "no mount namespace here: the system log's lines went unchecked";
}

TEST(CommandLineE2e, HelpAndVersionWriteNothingButTheirText) {
  TempDir dir;
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::vector<std::string> out;  // found in stdout
    std::string err;               // found in stderr ("" for none at all)
  } cases[] = {
      {{"--help"},
       0,
       {"Usage: quillm CONFIG", "--check", "VESTIBAR_LINK", "VESTIBAR_TELNET", "VESTIBAR_CONSOLE",
        "VESTIBAR_CHARSET", "VESTIBAR_RUNTIME_DIR", "VESTIBAR_SHELL", "QUILLMERE_LOG", "PCBDIR", "PCBDAT",
        "COMSPEC", "VESTIB.ERR", "syslog"},
       ""},
      {{"--version"}, 0, {"quillm (Quillmere) "}, ""},
      {{"--frobnicate", "QUILLM.CFG"}, 2, {}, "unknown option --frobnicate"},
  };
  for (const auto& c : cases) {
    const Ran ran = Quillm(Start{dir.path(), c.arguments}, dir.path()).Finish();
    EXPECT_EQ(ran.exit_code, c.exit_code) << c.arguments[0];
    for (const std::string& text : c.out) EXPECT_NE(ran.out.find(text), std::string::npos) << text;
    if (c.err.empty()) EXPECT_EQ(ran.err, "") << c.arguments[0];
    else EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.arguments[0] << " wrote a file";
  }
}

// --check reads as start-up does, changes nothing and names what would end
// the door.
TEST(CommandLineE2e, CheckTellsWhatItFoundAndChangesNothing) {
  TempDir dir;
  const std::string board = BoardIn(dir, "board");
  const std::string door_sys = ReadFile(board + "/DOOR.SYS");
  const std::map<std::string, std::string> stdio{{"VESTIBAR_LINK", "stdio"}};

  Ran ran = Quillm(Start{board, {"--check", "QUILLM.CFG"}, stdio}, dir.path()).Finish();
  EXPECT_EQ(ran.exit_code, 0) << ran.out;
  for (const char* text :
       {"Drop file: DOOR.SYS, read as DOOR.SYS", "Caller: Ada Lovelace, security level 110, 60 minutes left",
        "Caller's line: stdio (standard input and output), named by VESTIBAR_LINK",
        "Console: none: with a stdio line", "Charset: auto",
        "Main Board News: MAINNEWS.TXT, 380 bytes; the door may write it in its folder .",
        "The door would start."})
    EXPECT_NE(ran.out.find(text), std::string::npos) << text << "\n" << ran.out;
  EXPECT_EQ(ran.err, "");

  fs::remove(board + "/SECURITY.TXT");
  fs::rename(board + "/DOOR.SYS", board + "/DOOR.OLD");
  ran = Quillm(Start{board, {"--check", "QUILLM.CFG"}, stdio}, dir.path()).Finish();
  EXPECT_EQ(ran.exit_code, 1);
  EXPECT_NE(ran.out.find("The door would fail: cannot open the drop file DOOR.SYS: No such file or directory"),
            std::string::npos)
      << ran.out;

  fs::rename(board + "/DOOR.OLD", board + "/DOOR.SYS");
  ran = Quillm(Start{board, {"--check", "QUILLM.CFG"}, {{"VESTIBAR_LINK", "/nonexistent/ttyQ"}}}, dir.path()).Finish();
  EXPECT_EQ(ran.exit_code, 1);
  EXPECT_NE(ran.out.find("Security Screens: SECURITY.TXT, missing (No such file or directory)"), std::string::npos)
      << ran.out;
  EXPECT_NE(ran.out.find("The door would fail: cannot open the caller's line /nonexistent/ttyQ"), std::string::npos)
      << ran.out;

  EXPECT_FALSE(fs::exists(board + "/VESTIB.ERR"));
  EXPECT_EQ(ReadFile(board + "/DOOR.SYS"), door_sys) << "the drop file is not written back";
}

// A caller whose door fails while it starts hears so before the line closes.
TEST(CommandLineE2e, CallerHearsThatTheDoorCouldNotStart) {
  const std::string board = testing::MakeBoardCopy();
  WriteFile(board + "/QUILLM.CFG", kFirstLines);  // the application's lines are missing
  testing::DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true});
  EXPECT_TRUE(door.WaitCaller("The door could not start. Please tell the sysop.\r\n"));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(ReadFile(board + "/VESTIB.ERR").find("the configuration file QUILLM.CFG ends after line 4"),
            std::string::npos);
  fs::remove_all(board);
}

}  // namespace
}  // namespace vestibar
