// Putting an entry in front of a target: the old text kept byte for byte,
// several processes at once, a process killed half way, and targets that
// cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/editor.h"
#include "app/viewer.h"
#include "base/door_error.h"
#include "support/temp_dir.h"

namespace quillmere {
namespace {

using vestibar::DoorError;
using vestibar::testing::ReadFile;
using vestibar::testing::TempDir;
using vestibar::testing::WriteFile;

// The names in a directory, hidden ones included.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// A board file and the lock file that stays beside it once it was locked.
const std::set<std::string> kNewsAndLock = {"NEWS.TXT", ".NEWS.TXT.lock"};

// The run-time error number PrependEntry threw, 0 when it did not throw.
int PrependError(const std::string& target, std::string_view entry) {
  try {
    PrependEntry(target, entry);
  } catch (const DoorError& error) {
    return error.err;
  }
  return 0;
}

// Runs `body` in a child process and waits for it: its exit code, or 128 +
// the signal that ended it.
int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(JoinTest, OldTextIsKeptByteForByte) {
  const std::string entry = "\r\nNew entry\r\n\r\n";
  const struct {
    const char* what;
    bool exists;
    std::string old;
  } cases[] = {
      {"missing target", false, ""},
      {"empty target", true, ""},
      {"lines", true, "Old news\r\nMore\r\n"},
      {"end-of-file marks, NULs, no last line end", true, std::string("one\x1A\r\ntwo\0three\x1A\x1A", 17)},
      {"an end-of-file mark first", true, std::string("\x1A" "after the mark\r\n")},
      {"bytes above 127", true, "\xCD\xCD\xBA\xFF\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.Path("NEWS.TXT");
    if (c.exists) WriteFile(target, c.old);
    PrependEntry(target, entry);
    EXPECT_EQ(ReadFile(target), entry + c.old);
    EXPECT_EQ(Names(dir.path()), kNewsAndLock) << "nothing else is left behind";
  }
}

// The door's address space in bytes, from the kernel's own count.
std::size_t AddressSpace() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  std::size_t kb = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmSize: %zu kB", &kb) == 1) break;
  std::fclose(status);
  return kb * 1024;
}

// A 40 MB target: every byte is kept in order behind the entry, and the
// join needs no more than 16 MB of memory beyond what the door already has,
// whatever the size of the file.
TEST(JoinTest, LargeTargetIsCopiedWholeInBoundedMemory) {
  constexpr std::size_t kOldSize = 40u << 20;
  constexpr std::size_t kChunk = 1u << 20;
  TempDir dir;
  const std::string target = dir.Path("NEWS.TXT");
  // Each byte tells its place, so a piece lost, doubled or moved shows.
  const auto fill = [](std::string& chunk, std::size_t at) {
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(((at + i) * 2654435761u) >> 13);
  };
  {
    std::FILE* out = std::fopen(target.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::string chunk(kChunk, '\0');
    for (std::size_t at = 0; at < kOldSize; at += kChunk) {
      fill(chunk, at);
      ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), out), chunk.size());
    }
    ASSERT_EQ(std::fclose(out), 0);
  }
  const std::string entry = "\r\n[the newest entry]\r\n\r\n";

  const int code = InChild([&] {
    const std::size_t space = AddressSpace();
    if (space == 0) return 200;
    const rlimit limit{space + (16u << 20), space + (16u << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 201;
    try {
      const JoinSizes sizes = PrependEntry(target, entry);
      return sizes.before == static_cast<long long>(kOldSize) &&
                     sizes.after == static_cast<long long>(kOldSize + entry.size())
                 ? 0
                 : 202;
    } catch (const std::bad_alloc&) {
      return 203;
    } catch (const DoorError& error) {
      return error.err;
    }
  });
  ASSERT_EQ(code, 0) << "203: out of memory, 202: wrong sizes, else the error number";

  std::FILE* in = std::fopen(target.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::string head(entry.size(), '\0');
  ASSERT_EQ(std::fread(head.data(), 1, head.size(), in), head.size());
  EXPECT_EQ(head, entry);
  std::string chunk(kChunk, '\0'), expected(kChunk, '\0');
  std::size_t at = 0;
  for (std::size_t got; (got = std::fread(chunk.data(), 1, kChunk, in)) > 0; at += got) {
    expected.resize(got);
    fill(expected, at);
    chunk.resize(got);
    ASSERT_TRUE(chunk == expected) << "the old text differs in the MB from byte " << at;
    chunk.resize(kChunk);
  }
  std::fclose(in);
  EXPECT_EQ(at, kOldSize);
  EXPECT_EQ(Names(dir.path()), kNewsAndLock);
}

TEST(JoinTest, RelativeTargetInTheCurrentDirectoryKeepsItsMode) {
  TempDir dir;
  vestibar::testing::ScopedChdir cd(dir.path());
  WriteFile("news", "old\r\n");
  chmod("news", 0640);
  PrependEntry("news", "new\r\n");
  EXPECT_EQ(ReadFile("news"), "new\r\nold\r\n");
  struct stat st {};
  ASSERT_EQ(stat("news", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Eight nodes adding 25 entries each to one file at the same moment: every
// entry must survive exactly once, whole, in front of the original text.
TEST(JoinTest, ConcurrentNodesKeepEveryEntry) {
  constexpr int kNodes = 8;
  constexpr int kEntries = 25;
  TempDir dir;
  const std::string target = dir.Path("NEWS.TXT");
  const std::string original = "The board's first news.\r\n\x1A";
  WriteFile(target, original);

  const auto entry_of = [](int node, int n) {
    char text[64];
    std::snprintf(text, sizeof text, "\r\n[node %d entry %02d]", node, n);
    std::string entry = text;
    entry.resize(62, static_cast<char>('a' + node));  // one fixed length, a fill per node
    return entry + "\r\n";
  };
  const std::size_t entry_size = entry_of(0, 0).size();

  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    const pid_t pid = fork();
    if (pid == 0) {
      int code = 0;
      for (int n = 0; n < kEntries && code == 0; ++n) code = PrependError(target, entry_of(node, n));
      _exit(code);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  const std::string text = ReadFile(target);
  ASSERT_EQ(text.size(), kNodes * kEntries * entry_size + original.size());
  EXPECT_EQ(text.substr(text.size() - original.size()), original);
  std::map<std::string, int> seen;
  for (std::size_t at = 0; at + original.size() < text.size(); at += entry_size) ++seen[text.substr(at, entry_size)];
  for (int node = 0; node < kNodes; ++node)
    for (int n = 0; n < kEntries; ++n) EXPECT_EQ(seen[entry_of(node, n)], 1) << "node " << node << " entry " << n;
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kNodes * kEntries)) << "no torn or foreign pieces";
  EXPECT_EQ(Names(dir.path()), kNewsAndLock);
}

// A node killed at any moment of a join leaves the old text or the whole new
// one, never a part; whatever scraps it leaves do not disturb later joins.
TEST(JoinTest, KillAtAnyMomentLeavesOldOrNewText) {
  TempDir dir;
  const std::string target = dir.Path("NEWS.TXT");
  std::string old(4 << 20, '\0');
  std::mt19937 random(20240611);
  for (char& c : old) c = static_cast<char>(' ' + random() % 95);
  old[1000] = '\x1A';
  const std::string entry = "\r\n[the entry being added]\r\n\r\n";

  // How long one whole join takes here, so that the kills spread over all of it.
  WriteFile(target, old);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(InChild([&] { return PrependError(target, entry); }), 0);
  const long join_us = std::max<long>(
      1000, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  ASSERT_EQ(ReadFile(target), entry + old);

  std::uniform_int_distribution<long> delay_us(0, join_us * 6 / 5);
  int kept_old = 0;
  int got_new = 0;
  for (int round = 0; round < 40; ++round) {
    WriteFile(target, old);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(PrependError(target, entry));
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string text = ReadFile(target);
    const bool is_old = text == old;
    const bool is_new = text == entry + old;
    ASSERT_TRUE(is_old || is_new) << "round " << round << ": a target of " << text.size() << " bytes";
    (is_old ? kept_old : got_new) += 1;
  }
  RecordProperty("kept_old", kept_old);
  RecordProperty("got_new", got_new);

  // Leftover temporary files are never taken for the target, and the next
  // join clears them away.
  const std::string text = ReadFile(target);
  PrependEntry(target, "last\r\n");
  EXPECT_EQ(ReadFile(target), "last\r\n" + text);
  EXPECT_EQ(Names(dir.path()), kNewsAndLock);
}

// A node killed mid-join leaves its temporary file; the next join removes it,
// and a link planted under such a name, without following it. A file whose
// writer still runs (a node writing right now) stays.
TEST(JoinTest, NextJoinRemovesTemporaryFilesOfDeadWritersOnly) {
  TempDir dir, outside;
  const std::string target = dir.Path("NEWS.TXT");
  const std::string old(16 << 20, 'o');  // long enough to catch the join half way
  const std::string elsewhere = outside.Path("profile");
  WriteFile(elsewhere, "mine\n");

  std::string leftover;
  pid_t dead = 0;
  for (int round = 0; round < 20 && leftover.empty(); ++round) {
    WriteFile(target, old);
    std::fflush(nullptr);
    dead = fork();
    if (dead == 0) _exit(PrependError(target, "entry\r\n"));
    // Killed as soon as a file that names it appears.
    const std::string mark = std::to_string(dead);
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         leftover.empty() && std::chrono::steady_clock::now() < until;) {
      for (const std::string& name : Names(dir.path()))
        if (name.find(mark) != std::string::npos) leftover = name;
    }
    kill(dead, SIGKILL);
    waitpid(dead, nullptr, 0);
    if (!std::filesystem::exists(dir.Path(leftover))) leftover.clear();  // it finished first
  }
  ASSERT_FALSE(leftover.empty()) << "no join was caught half way";

  // The same kind of name for a writer that still runs, and a planted link.
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  const pid_t live = fork();
  if (live == 0) {
    close(release[1]);
    char byte;
    _exit(read(release[0], &byte, 1) == 0 ? 0 : 1);
  }
  close(release[0]);
  std::string of_live = leftover;
  of_live.replace(of_live.find(std::to_string(dead)), std::to_string(dead).size(), std::to_string(live));
  WriteFile(dir.Path(of_live), "being written");
  std::string planted = leftover;
  planted.back() = planted.back() == 'x' ? 'y' : 'x';
  ASSERT_EQ(symlink(elsewhere.c_str(), dir.Path(planted).c_str()), 0);

  PrependEntry(target, "next\r\n");
  EXPECT_EQ(ReadFile(target), "next\r\n" + old);
  std::set<std::string> expected = kNewsAndLock;
  expected.insert(of_live);
  EXPECT_EQ(Names(dir.path()), expected);
  EXPECT_EQ(ReadFile(elsewhere), "mine\n");
  close(release[1]);
  waitpid(live, nullptr, 0);
}

// A delete on one node while another adds: the add comes first (its entry
// goes into the copy with the old text) or after (it starts a new file);
// the deleted text never comes back.
TEST(JoinTest, DeleteRacingAnAddIsNeverUndone) {
  TempDir dir;
  const std::string target = dir.Path("NEWS.TXT");
  const std::string copy = target + ".bak";
  const std::string old(512 << 10, 'o');
  const std::string entry = "\r\n[added meanwhile]\r\n";
  std::mt19937 random(20240612);
  int add_first = 0, delete_first = 0;
  for (int round = 0; round < 100; ++round) {
    WriteFile(target, old);
    std::filesystem::remove(copy);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::fflush(nullptr);
    // One side or the other starts a little later, so that both orders and
    // every overlap between them come up.
    const bool delete_later = random() % 2 == 0;
    const auto delay = static_cast<useconds_t>(random() % 4000);
    const auto start_together = [&](bool later) {
      close(go[1]);
      char byte;
      const bool go_on = read(go[0], &byte, 1) == 0;
      if (later) usleep(delay);
      return go_on;
    };
    const pid_t adder = fork();
    if (adder == 0) _exit(start_together(!delete_later) ? PrependError(target, entry) : 99);
    const pid_t deleter = fork();
    if (deleter == 0) {
      if (!start_together(delete_later)) _exit(99);
      try {
        _exit(MoveToBackup(target, {}) ? 0 : 1);
      } catch (const DoorError& error) {
        _exit(error.err);
      }
    }
    close(go[0]);
    close(go[1]);
    int add_status = 0, delete_status = 0;
    waitpid(adder, &add_status, 0);
    waitpid(deleter, &delete_status, 0);
    ASSERT_TRUE(WIFEXITED(add_status) && WEXITSTATUS(add_status) == 0) << "round " << round;
    ASSERT_TRUE(WIFEXITED(delete_status) && WEXITSTATUS(delete_status) == 0) << "round " << round;

    const bool has_target = std::filesystem::exists(target);
    if (has_target) {
      ASSERT_EQ(ReadFile(target), entry) << "round " << round << ": the deleted text came back";
      EXPECT_EQ(ReadFile(copy), old);
      ++delete_first;
    } else {
      EXPECT_EQ(ReadFile(copy), entry + old) << "round " << round;
      ++add_first;
    }
  }
  RecordProperty("add_first", add_first);
  RecordProperty("delete_first", delete_first);
}

TEST(JoinTest, UnusableTargetsAreRefusedAndLeftAlone) {
  const std::string entry = "\r\nNew entry\r\n";
  const std::string old = "Old news\r\n";

  {
    SCOPED_TRACE("a directory");
    TempDir dir;
    std::filesystem::create_directory(dir.Path("NEWS.TXT"));
    EXPECT_EQ(PrependError(dir.Path("NEWS.TXT"), entry), 75);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("NEWS.TXT")));
    EXPECT_EQ(Names(dir.path()), kNewsAndLock);
  }
  {
    SCOPED_TRACE("read-only, even for root");
    TempDir dir;
    WriteFile(dir.Path("NEWS.TXT"), old);
    chmod(dir.Path("NEWS.TXT").c_str(), 0444);
    EXPECT_EQ(PrependError(dir.Path("NEWS.TXT"), entry), 70);
    EXPECT_EQ(ReadFile(dir.Path("NEWS.TXT")), old);
    EXPECT_EQ(Names(dir.path()), kNewsAndLock);
  }
  {
    SCOPED_TRACE("unreadable for the door's user");
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    WriteFile(dir.Path("NEWS.TXT"), old);
    chmod(dir.Path("NEWS.TXT").c_str(), 0200);
    const int code = InChild([&] {
      if (setgid(65534) != 0 || setuid(65534) != 0) return 200;
      return PrependError(dir.Path("NEWS.TXT"), entry);
    });
    EXPECT_EQ(code, 70);
    EXPECT_EQ(ReadFile(dir.Path("NEWS.TXT")), old);
    EXPECT_EQ(Names(dir.path()), kNewsAndLock);
  }
  {
    SCOPED_TRACE("the file size limit stops the new text");
    TempDir dir;
    const std::string big_old(10000, 'o');
    WriteFile(dir.Path("NEWS.TXT"), big_old);
    const int code = InChild([&] {
      const rlimit limit{big_old.size() + entry.size() - 1, big_old.size() + entry.size() - 1};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 200;
      return PrependError(dir.Path("NEWS.TXT"), entry);
    });
    EXPECT_EQ(code, 61);
    EXPECT_EQ(ReadFile(dir.Path("NEWS.TXT")), big_old);
    EXPECT_EQ(Names(dir.path()), kNewsAndLock) << "the part written is removed";
  }
  {
    SCOPED_TRACE("no such directory, no name");
    TempDir dir;
    EXPECT_EQ(PrependError(dir.Path("nowhere/NEWS.TXT"), entry), 76);
    EXPECT_EQ(PrependError("", entry), 64);
    EXPECT_TRUE(Names(dir.path()).empty());
  }
}

}  // namespace
}  // namespace quillmere
