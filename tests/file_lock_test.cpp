// Waiting for locks: bounded, stopped by the watch and by end signals, and
// the lock files that only the file's writers can hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "app/editor.h"
#include "app/viewer.h"
#include "door/file_lock.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

volatile std::sig_atomic_t signal_seen = 0;
void NoteSignal(int signal_number) { signal_seen = signal_number; }

// A handler for `signal_number` while alive, as the caller's line installs
// for SIGHUP and SIGTERM; the old action comes back afterwards.
class ScopedHandler {
 public:
  explicit ScopedHandler(int signal_number) : signal_number_(signal_number) {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, &old_);
    signal_seen = 0;
  }
  ~ScopedHandler() { sigaction(signal_number_, &old_, nullptr); }

 private:
  int signal_number_;
  struct sigaction old_ {};
};

TEST(WaitForLockTest, EndsHeldTimedOutOrStopped) {
  const struct {
    const char* what;
    int free_at_try;  // the try that finds the lock free; 0: never
    int stop_at_try;  // the try after which the watch says stop; 0: never
    int signal;       // raised at the third try, with a handler installed
    bool hangup_ends_wait;
    LockWaitEnd end;
  } cases[] = {
      {"free at once", 1, 0, 0, true, LockWaitEnd::kHeld},
      {"free after a while", 5, 0, 0, true, LockWaitEnd::kHeld},
      {"never free", 0, 0, 0, true, LockWaitEnd::kTimedOut},
      {"the caller leaves", 0, 4, 0, true, LockWaitEnd::kStopped},
      {"SIGTERM", 0, 0, SIGTERM, true, LockWaitEnd::kStopped},
      {"SIGTERM at exit", 0, 0, SIGTERM, false, LockWaitEnd::kStopped},
      {"SIGHUP", 0, 0, SIGHUP, true, LockWaitEnd::kStopped},
      {"SIGHUP at exit goes on waiting", 0, 0, SIGHUP, false, LockWaitEnd::kTimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedHandler handler(c.signal != 0 ? c.signal : SIGTERM);
    int tries = 0;
    bool waiting_told = false;
    LockWatch watch;
    watch.limit = 600ms;
    watch.stop = [&] { return c.stop_at_try != 0 && tries >= c.stop_at_try; };
    watch.waiting = [&] { waiting_told = true; };
    watch.hangup_ends_wait = c.hangup_ends_wait;
    const auto start = std::chrono::steady_clock::now();
    const LockWaitEnd end = WaitForLock(
        [&] {
          ++tries;
          if (tries == 3 && c.signal != 0) raise(c.signal);
          return tries == c.free_at_try;
        },
        watch);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(waiting_told, c.free_at_try != 1);
    if (c.end == LockWaitEnd::kTimedOut) {
      EXPECT_GE(waited, watch.limit);
    }
    if (c.end == LockWaitEnd::kStopped) {
      EXPECT_LT(waited, watch.limit);
    }
    // A signal held back during the wait still reaches its handler.
    EXPECT_EQ(signal_seen, c.signal);
  }
}

// Runs `body` as nobody in a child that holds whatever it locked until the
// returned pipe is closed; the child writes one byte once it holds them.
struct Neighbour {
  pid_t pid = -1;
  int release = -1;  // close to let the child go
};

Neighbour StartNeighbour(const std::function<int()>& take_locks) {
  int ready[2], release[2];
  if (pipe(ready) != 0 || pipe(release) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(release[1]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    const char count = static_cast<char>(take_locks());
    if (write(ready[1], &count, 1) != 1) _exit(101);
    char byte;
    while (read(release[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char count = 0;
  if (read(ready[0], &count, 1) != 1) count = -1;
  close(ready[0]);
  if (count <= 0) {
    close(release[1]);
    waitpid(pid, nullptr, 0);
    return {};
  }
  return {pid, release[1]};
}

void StopNeighbour(Neighbour& n) {
  close(n.release);
  int status = 0;
  waitpid(n.pid, &status, 0);
}

// Every lock a local user who can only read the board can take: on the
// folder, on the board file and on the lock file, in each kind there is.
// The number taken (the lock file's can never be among them).
int TakeEveryLockOfAReader(const std::string& dir, const std::string& file) {
  int taken = 0;
  for (const std::string& path : {dir, file, FileLock::LockFileOf(file)}) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || flock(fd, LOCK_SH | LOCK_NB) == 0) ++taken;
    struct flock read_lock {};
    read_lock.l_type = F_RDLCK;
    read_lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &read_lock) == 0) ++taken;
    const int second = open(path.c_str(), O_RDONLY);  // an open-file lock needs its own open file
    if (second >= 0 && fcntl(second, F_OFD_SETLK, &read_lock) == 0) ++taken;
    // Left open: the locks last as long as the process.
  }
  return taken;
}

// A local user who may read the board but not write it takes every lock
// it can get; adds and deletes go on without waiting for any of them.
TEST(FileLockTest, ReadersOfTheBoardCannotHoldItsLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a second user";
  TempDir top;
  const std::string dir = top.Path("board");
  std::filesystem::create_directory(dir);
  chmod(top.path().c_str(), 0755);
  chmod(dir.c_str(), 0755);
  const std::string news = dir + "/NEWS.TXT";
  WriteFile(news, "old\r\n");
  chmod(news.c_str(), 0644);

  for (const bool lock_file_made : {false, true}) {
    SCOPED_TRACE(lock_file_made ? "lock file already there" : "no lock file yet");
    if (lock_file_made) {
      quillmere::PrependEntry(news, "first\r\n");
      ASSERT_TRUE(std::filesystem::exists(FileLock::LockFileOf(news)));
    }
    Neighbour neighbour = StartNeighbour([&] { return TakeEveryLockOfAReader(dir, news); });
    ASSERT_GT(neighbour.pid, 0) << "the neighbour took no lock at all";

    LockWatch watch;
    watch.limit = 10s;
    watch.waiting = [] { ADD_FAILURE() << "waited for a lock that only a reader holds"; };
    const std::string before = ReadFile(news);
    EXPECT_NO_THROW(quillmere::PrependEntry(news, "second\r\n", watch));
    EXPECT_EQ(ReadFile(news), "second\r\n" + before);
    EXPECT_EQ(quillmere::MoveToBackup(news, watch), std::optional<long long>(("second\r\n" + before).size()));
    EXPECT_FALSE(std::filesystem::exists(news));
    StopNeighbour(neighbour);
    WriteFile(news, "old\r\n");
  }
}

// Who may open the lock file: the file's writers, never everybody; a lock
// file that is a link, a FIFO or open to all is refused without a wait.
TEST(FileLockTest, LockFileIsOpenOnlyToTheFilesWriters) {
  const struct {
    const char* what;
    mode_t file_mode;  // 0: no board file yet
    mode_t dir_mode;
    mode_t lock_mode;
  } made[] = {
      {"file writable by its owner", 0644, 0755, 0600},
      {"file writable by its group", 0664, 0755, 0660},
      {"file open to all", 0666, 0777, 0660},
      {"no file, folder writable by its group", 0, 0775, 0660},
      {"no file, folder writable by its owner", 0, 0755, 0600},
  };
  for (const auto& c : made) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    chmod(dir.path().c_str(), c.dir_mode);
    const std::string news = dir.Path("NEWS.TXT");
    if (c.file_mode != 0) {
      WriteFile(news, "old\r\n");
      chmod(news.c_str(), c.file_mode);
    }
    { const FileLock lock(news, {}, 0); }
    struct stat st {};
    ASSERT_EQ(lstat(FileLock::LockFileOf(news).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.lock_mode);
  }

  TempDir outside;
  const std::string elsewhere = outside.Path("profile");
  WriteFile(elsewhere, "mine\n");
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;
    int err;
  } refused[] = {
      {"a link", [&](const std::string& lock) { symlink(elsewhere.c_str(), lock.c_str()); }, 75},
      {"a FIFO", [](const std::string& lock) { mkfifo(lock.c_str(), 0600); }, 75},
      {"a folder", [](const std::string& lock) { mkdir(lock.c_str(), 0700); }, 75},
      {"someone else's, open to all",
       [](const std::string& lock) {
         WriteFile(lock, "");
         chmod(lock.c_str(), 0666);
         if (chown(lock.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
       },
       70},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    if (geteuid() != 0 && c.err == 70) continue;  // only root can give a file away
    TempDir dir;
    const std::string news = dir.Path("NEWS.TXT");
    WriteFile(news, "old\r\n");
    c.plant(FileLock::LockFileOf(news));
    int err = 0;
    try {
      quillmere::PrependEntry(news, "new\r\n");
    } catch (const DoorError& error) {
      err = error.err;
    }
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(ReadFile(news), "old\r\n");
    EXPECT_EQ(ReadFile(elsewhere), "mine\n");
  }
}

// A lock held past the limit is a Device Timeout that names the file and
// the time waited; nothing is changed.
TEST(FileLockTest, HeldPastTheLimitIsADeviceTimeout) {
  TempDir dir;
  const std::string news = dir.Path("NEWS.TXT");
  WriteFile(news, "old\r\n");
  // Another node: the lock is held by an open file, so this process's next
  // open of the lock file is a stranger to it.
  const FileLock held(news, {}, 0);
  LockWatch watch;
  watch.limit = 200ms;
  try {
    quillmere::PrependEntry(news, "new\r\n", watch);
    ADD_FAILURE() << "added while the lock was held";
  } catch (const LockWaitStopped&) {
    ADD_FAILURE() << "nothing asked the wait to stop";
  } catch (const DoorError& error) {
    EXPECT_EQ(error.err, 24);
    EXPECT_EQ(std::string(error.what()), news + " stayed locked by another program for 0.2 seconds");
  }
  EXPECT_EQ(ReadFile(news), "old\r\n");
}

}  // namespace
}  // namespace vestibar
