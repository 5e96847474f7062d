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
#include "door/door_error.h"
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
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"NEWS.TXT"}) << "nothing else is left behind";
  }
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
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"NEWS.TXT"});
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

  // Leftover temporary files are never taken for the target.
  const std::string text = ReadFile(target);
  PrependEntry(target, "last\r\n");
  EXPECT_EQ(ReadFile(target), "last\r\n" + text);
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
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"NEWS.TXT"});
  }
  {
    SCOPED_TRACE("read-only, even for root");
    TempDir dir;
    WriteFile(dir.Path("NEWS.TXT"), old);
    chmod(dir.Path("NEWS.TXT").c_str(), 0444);
    EXPECT_EQ(PrependError(dir.Path("NEWS.TXT"), entry), 70);
    EXPECT_EQ(ReadFile(dir.Path("NEWS.TXT")), old);
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"NEWS.TXT"});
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
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"NEWS.TXT"});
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
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"NEWS.TXT"}) << "the part written is removed";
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
