// Files as the door uses them: existence probes, names in any case, and the
// atomic replacement that must never leave a half-written drop file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "base/door_error.h"
#include "door/files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vestibar {
namespace {

namespace fs = std::filesystem;
using testing::RunUnprivileged;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The names in a directory, sorted: a leftover temporary file shows here.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The run-time error number a replacement ends with; 0 when it worked.
int ReplaceError(const std::string& path, std::string_view content) {
  try {
    ReplaceFileAtomically(path, content);
    return 0;
  } catch (const DoorError& e) {
    return e.err;
  }
}

TEST(FileProbeTest, ExistsAndNoSuchFile) {
  TempDir dir;
  // 200 characters in all: a name the door's old 79-character buffer would cut.
  std::string long_path = dir.path() + "/" + std::string(200 - dir.path().size() - 1, 'b');
  WriteFile(long_path, "x");
  // Only its first 79 characters name a file: a cut name would find that one.
  std::string cut_path = dir.path() + "/" + std::string(200 - dir.path().size() - 1, 'c');
  WriteFile(cut_path.substr(0, 79), "x");
  std::string plain = dir.Path("news.txt");
  WriteFile(plain, "x");
  fs::create_directory(dir.Path("sub"));

  struct Case {
    std::string name;
    int exists;     // FileExists
    int no_such;    // NoSuchFile
  } cases[] = {
      {long_path, -1, 0},
      {cut_path, 0, -1},
      {plain + std::string(1, '\0') + "junk", -1, 0},
      {std::string(1, '\0') + plain, 0, -1},
      {"", 0, -1},
      {dir.Path("missing.txt"), 0, -1},
      {dir.Path("nodir/news.txt"), 0, -1},
      // Its attributes are there, but it cannot be read as a file.
      {dir.Path("sub"), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.name), c.exists) << c.name.size() << " chars: " << c.name;
    EXPECT_EQ(NoSuchFile(c.name), c.no_such) << c.name.size() << " chars: " << c.name;
  }
}

TEST(FileProbeTest, UnreadableFileExistsButCannotBeOpened) {
  TempDir dir;
  std::string secret = dir.Path("secret.txt");
  WriteFile(secret, "x");
  chmod(secret.c_str(), 0200);
  chmod(dir.path().c_str(), 0755);
  int code = RunUnprivileged([&] {
    return (FileExists(secret) == 0 ? 1 : 0) + (NoSuchFile(secret) == 0 ? 2 : 0);
  });
  if (code < 0) GTEST_SKIP() << "cannot drop root's privileges here";
  EXPECT_EQ(code, 3) << "1: FileExists said 0, 2: NoSuchFile said 0";
}

TEST(FindIgnoringCaseTest, FindsTheSpellingOnDisk) {
  TempDir dir;
  for (const char* name : {"door.sys", "Dorinfo1.def", "Mixed.SYS", "MIXED.sys"})
    WriteFile(dir.Path(name), "x");
  std::string upper_dir = dir.path();
  for (char& c : upper_dir) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    std::string asked;
    std::string found;
  } cases[] = {
      {dir.Path("DOOR.SYS"), dir.Path("door.sys")},
      {dir.Path("door.sys"), dir.Path("door.sys")},
      {dir.Path("DORINFO1.DEF"), dir.Path("Dorinfo1.def")},
      {dir.Path("mixed.sys"), dir.Path("MIXED.sys")},  // two spellings: the first in byte order
      {dir.Path("Mixed.SYS"), dir.Path("Mixed.SYS")},  // an exact name wins
      {dir.Path("DOOR.SY"), dir.Path("DOOR.SY")},
      {dir.Path("CHAIN.TXT"), dir.Path("CHAIN.TXT")},
      {upper_dir + "/DOOR.SYS", upper_dir + "/DOOR.SYS"},  // only the last name is matched
      {dir.path() + "/", dir.path() + "/"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindIgnoringCase(c.asked), c.found) << c.asked;
}

TEST(ReplaceFileTest, KeepsModeAndLeavesNothingBehind) {
  TempDir dir;
  std::string target = dir.Path("DOOR.SYS");
  WriteFile(target, "old text that is longer than the new");
  chmod(target.c_str(), 0600);
  ReplaceFileAtomically(target, "new\r\n");
  EXPECT_EQ(ReadFile(target), "new\r\n");
  EXPECT_EQ(ModeOf(target), 0600u);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"DOOR.SYS"});
}

TEST(ReplaceFileTest, NewFileFollowsTheUmask) {
  TempDir dir;
  std::string target = dir.Path("new.txt");
  mode_t old_mask = umask(027);
  ReplaceFileAtomically(target, "");
  umask(old_mask);
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(ReadFile(target), "");
}

TEST(ReplaceFileTest, ThroughALinkTheLinkStays) {
  TempDir dir;
  fs::create_directory(dir.Path("bbs"));
  std::string real = dir.Path("bbs/DOOR.SYS");
  WriteFile(real, "old");
  fs::create_symlink(real, dir.Path("DOOR.SYS"));
  ReplaceFileAtomically(dir.Path("DOOR.SYS"), "new");
  EXPECT_TRUE(fs::is_symlink(dir.Path("DOOR.SYS")));
  EXPECT_EQ(ReadFile(real), "new");
  EXPECT_EQ(Entries(dir.Path("bbs")), std::vector<std::string>{"DOOR.SYS"});
}

TEST(ReplaceFileTest, FailuresGiveTheirErrorNumbers) {
  TempDir dir;
  fs::create_directory(dir.Path("a_directory"));
  struct Case {
    std::string path;
    int err;
  } cases[] = {
      {dir.Path("nodir/DOOR.SYS"), kErrPathNotFound},
      {dir.Path(std::string(300, 'n')), kErrBadFileName},
      {dir.Path("a_directory"), 75},  // Path/File access error
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceError(c.path, "text"), c.err) << c.path;
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"a_directory"});
}

TEST(ReplaceFileTest, ReadOnlyDirectoryIsPermissionDenied) {
  TempDir dir;
  std::string target = dir.Path("DOOR.SYS");
  WriteFile(target, "old");
  chmod(dir.path().c_str(), 0555);
  int code = RunUnprivileged([&] { return ReplaceError(target, "new"); });
  if (code < 0) GTEST_SKIP() << "cannot drop root's privileges here";
  EXPECT_EQ(code, kErrPermissionDenied);
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"DOOR.SYS"});
}

TEST(ReplaceFileTest, FileSizeLimitIsDiskFullAndKeepsTheOldFile) {
  TempDir dir;
  std::string target = dir.Path("DOOR.SYS");
  WriteFile(target, "old");
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(ReplaceError(target, std::string(8192, 'x')));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), kErrDiskFull);
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"DOOR.SYS"});
}

// The in-place write-back under a file size limit that stops the new text
// part-way: the old bytes and the old length come back.
TEST(OverwriteInPlaceTest, FailedWriteLeavesTheOldFileWhole) {
  const struct {
    const char* what;
    std::size_t old_size, new_size, limit;
  } cases[] = {
      {"longer text stops past the old end", 100, 300, 200},
      {"longer text stops inside the old text", 300, 400, 200},
      {"limit below the old length", 300, 400, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.Path("DOOR.SYS");
    std::string old(c.old_size, 'o');
    old.replace(0, 5, "COM1:");
    WriteFile(target, old);
    const pid_t pid = fork();
    if (pid == 0) {
      const rlimit limit{c.limit, c.limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(200);
      try {
        OverwriteFileInPlace(target, std::string(c.new_size, 'n'));
        _exit(0);
      } catch (const DoorError& e) {
        _exit(e.err);
      }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kErrDiskFull);
    EXPECT_EQ(ReadFile(target), old);
  }
}

// The size of a file, or 0 when it cannot be looked at.
std::size_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// A kill -9 leaves the file as it is at that moment. The writer runs traced
// and is stopped at every system call it makes, going in and coming out; at
// each stop, where a kill could land, the file must hold at least as many
// bytes as the shorter of the old and the new text.
TEST(OverwriteInPlaceTest, NeverShorterAtAnyPointAKillCouldLand) {
  const struct {
    const char* what;
    std::size_t old_size, new_size;
  } cases[] = {{"shorter text", 400, 250}, {"longer text", 250, 400}, {"same length", 300, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.Path("DOOR.SYS");
    WriteFile(target, std::string(c.old_size, 'o'));
    const std::string text(c.new_size, 'n');
    const pid_t pid = fork();
    if (pid == 0) {
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(100);
      raise(SIGSTOP);
      try {
        OverwriteFileInPlace(target, text);
        _exit(0);
      } catch (const DoorError&) {
        _exit(1);
      }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 100) GTEST_SKIP() << "no ptrace here";
    ASSERT_TRUE(WIFSTOPPED(status));
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int stops = 0;
    std::size_t smallest = SIZE_MAX;
    int pass_on = 0;  // a signal of the child's own, delivered when it goes on
    for (;;) {
      ptrace(PTRACE_SYSCALL, pid, nullptr, pass_on);
      pass_on = 0;
      waitpid(pid, &status, 0);
      if (!WIFSTOPPED(status)) break;
      if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
        ++stops;
        smallest = std::min(smallest, SizeOf(target));
      } else {
        pass_on = WSTOPSIG(status);
      }
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(stops, 6) << "open, write, flush, length, close: each seen going in and out";
    EXPECT_GE(smallest, std::min(c.old_size, c.new_size));
    EXPECT_EQ(ReadFile(target), text);
  }
}

// The new text as a head and whatever a descriptor still holds: from a
// file where it stands, a whole file (which the kernel copies by itself),
// a pipe, and a descriptor that cannot be read, which keeps the old file.
TEST(ReplaceFileTest, HeadThenTheRestOfADescriptor) {
  TempDir dir;
  const std::string target = dir.Path("NEWS.TXT");
  std::string source_text(3 << 20, '\0');
  for (std::size_t i = 0; i < source_text.size(); ++i) source_text[i] = static_cast<char>((i * 7919) >> 8);
  WriteFile(dir.Path("source"), source_text);

  {
    SCOPED_TRACE("a file, from its middle");
    WriteFile(target, "old");
    const int fd = open(dir.Path("source").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 1000, SEEK_SET), 1000);
    EXPECT_EQ(ReplaceFileAtomically(target, "head\r\n", fd), static_cast<long long>(source_text.size() - 1000));
    close(fd);
    EXPECT_EQ(ReadFile(target), "head\r\n" + source_text.substr(1000));
  }
  {
    SCOPED_TRACE("a whole file after an empty head: blocks that line up");
    WriteFile(target, "old");
    const int fd = open(dir.Path("source").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReplaceFileAtomically(target, "", fd), static_cast<long long>(source_text.size()));
    close(fd);
    EXPECT_EQ(ReadFile(target), source_text);
  }
  {
    SCOPED_TRACE("a pipe");
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    std::thread writer([&] {
      std::string_view rest = source_text;
      while (!rest.empty()) {
        const ssize_t n = write(pipe_fds[1], rest.data(), std::min<std::size_t>(rest.size(), 100000));
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      close(pipe_fds[1]);
    });
    EXPECT_EQ(ReplaceFileAtomically(target, "", pipe_fds[0]), static_cast<long long>(source_text.size()));
    writer.join();
    close(pipe_fds[0]);
    EXPECT_EQ(ReadFile(target), source_text);
  }
  {
    SCOPED_TRACE("a descriptor that cannot be read");
    WriteFile(target, "old");
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    try {
      ReplaceFileAtomically(target, "head", fd);
      ADD_FAILURE() << "no error";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.err, 75);
      EXPECT_NE(std::string(e.what()).find("cannot read"), std::string::npos) << e.what();
    }
    close(fd);
    EXPECT_EQ(ReadFile(target), "old");
  }
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"NEWS.TXT", "source"}));
}

TEST(ReplaceFileTest, ErrnoValuesNotReachedAbove) {
  struct Case {
    int err;
    int number;
  } cases[] = {{ENOENT, kErrFileNotFound}, {EROFS, kErrPermissionDenied},
               {ENOSPC, kErrDiskFull},     {EDQUOT, kErrDiskFull},
               {ENOTDIR, kErrPathNotFound}, {EIO, kErrDeviceIo}};
  for (const Case& c : cases) EXPECT_EQ(ErrorNumberFromErrno(c.err), c.number) << c.err;
}

}  // namespace
}  // namespace vestibar
