// The entry form, typed by a remote caller on a fake clock: what lands in
// the entry file and in front of the target, what the form shows, and the
// ways of leaving it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "app/editor.h"
#include "app/history.h"
#include "app/targets.h"
#include "base/door_clock.h"
#include "door/file_lock.h"
#include "door/run.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace quillmere {
namespace {

using vestibar::Door;
using vestibar::testing::MakeRemoteAnsiCaller;
using vestibar::testing::ReadFile;
using vestibar::testing::ScopedChdir;
using vestibar::testing::TempDir;
using vestibar::testing::TestDoor;
using vestibar::testing::WriteFile;

const std::string kRule(79, '\xCD');

// One answer of the sysop at a prompt: keys followed by Enter, or keys (or
// none at all) and then a pause until the answer has run out of time.
struct Answer {
  std::string keys;
  bool time_out = false;
};
Answer Typed(const std::string& text) { return {text + "\r"}; }
Answer Paused(const std::string& text) { return {text, true}; }
const Answer kTimeOut{"", true};

// Raised when the door asks for more than the test meant to answer.
struct OutOfAnswers {};

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() : cd(dir.path()) {
    MakeRemoteAnsiCaller(t.door);
    vestibar::DoorState& s = t.door.state;
    s.DoorName = "Quillmere";
    s.DoorVersion = "1.2";
    s.IdleSeconds = 240;
    s.TimeAllowed = 60;
    s.LastKeySeconds = 36000;
    s.DoorStartMinute = 600;
    s.LogonMinute = 600;
    targets = TargetsOf({"MAIN.TXT", "SEC.TXT", "Sysop Notes", "NOTES.TXT", "Door News", "DOOR.TXT"});
    t.clock->on_idle = [this] { AnswerPrompt(); };
  }

  // Called whenever the door waits for a key: types the next answer, or
  // lets a pause run. An answer times out 61 seconds after its last key (or
  // its prompt); the pause lasts 65, so that the next answer goes to the
  // next prompt.
  void AnswerPrompt() {
    if (!t.link->incoming.empty()) return;
    const long now = vestibar::SecondsOfDay(t.door);
    if (pause_start) {
      if (now - *pause_start < 65) return;
      pause_start.reset();
    }
    if (next == answers.size()) throw OutOfAnswers{};
    const Answer& answer = answers[next++];
    if (!answer.keys.empty()) {
      std::array<std::string, 26> rows;
      for (int row = 1; row <= 25; ++row) rows[row] = t.door.screen.RowText(row);
      screens.push_back(rows);
      stamps.push_back({vestibar::DateText(t.door), vestibar::TimeText(t.door)});
      for (char c : answer.keys) t.link->incoming.push_back(static_cast<unsigned char>(c));
    }
    if (answer.time_out) pause_start = now;
  }

  int Add(const Target& target) {
    pause_start.reset();
    return vestibar::RunDoor(t.door, [&](Door& door) { AddEntry(door, target); });
  }
  const Target& Main() const { return targets[0]; }
  const Target& Security() const { return targets[1]; }

  TempDir dir;
  ScopedChdir cd;
  TestDoor t;
  Targets targets;
  std::vector<Answer> answers;
  std::size_t next = 0;
  std::optional<long> pause_start;
  // The screen and the clock at the moment each typed answer went in.
  std::vector<std::array<std::string, 26>> screens;
  struct Stamp {
    std::string date, time;
  };
  std::vector<Stamp> stamps;
};

TEST(EntryTextTest, FormatsAreExact) {
  EXPECT_EQ(NewsEntryText("03-15-1993", "10:04:59", "^Hot^ news", {"First line", "Second line"}, "The Sysop"),
            "\r\n" + kRule + "\r\n" +
                "03-15-1993   10:04:59             Subject: ^Hot^ news\r\n" + kRule + "\r\n" +
                "\r\n"
                "First line\r\n"
                "Second line\r\n"
                "\r\n"
                "The Sysop\r\n"
                "\r\n");
  EXPECT_EQ(NewsEntryText("12-31-1999", "23:59:59", "-1", {"Only", ""}, ""),
            "\r\n" + kRule + "\r\n" + "12-31-1999   23:59:59             Subject: -1\r\n" + kRule +
                "\r\n\r\nOnly\r\n\r\n")
      << "no signature: the entry ends with the empty line after the text";
  EXPECT_EQ(PlainBlockText({"one", "", "three"}), "\r\none\r\nthree\r\n\r\n");
}

TEST_F(EditorTest, NewsEntryGoesInFrontOfTheTarget) {
  WriteFile("MAIN.TXT", "OLD NEWS\r\n");
  // Left by a door that was killed: replaced, not added to, whatever its mode.
  WriteFile("news.tmp", std::string(2000, 'S'));
  chmod("news.tmp", 0444);
  answers = {Typed("^Hot^ news"), Typed("Line one"), Typed("Line two"), Typed(""), Typed("y"),
             Typed("The Sysop"), Typed("")};
  EXPECT_EQ(Add(Main()), 0);
  ASSERT_EQ(next, answers.size());

  const Stamp& written = stamps[5];  // the file is written right after the signature
  const std::string entry = "\r\n" + kRule + "\r\n" + written.date + "   " + written.time +
                            "             Subject: ^Hot^ news\r\n" + kRule +
                            "\r\n\r\nLine one\r\nLine two\r\n\r\nThe Sysop\r\n\r\n";
  EXPECT_EQ(ReadFile("news.tmp"), entry);
  EXPECT_EQ(ReadFile("MAIN.TXT"), entry + "OLD NEWS\r\n");
  EXPECT_NE(t.link->sent.find("OLD NEWS"), std::string::npos) << "the updated file is shown";

  // The header row while the text is typed: the frame's bar redrawn in
  // red, the subject's markup interpreted.
  const auto& form = screens[1];
  const std::string header = "\xBA " + stamps[0].date + "  " + stamps[0].time +
                             "                       Subject: Hot news";
  EXPECT_EQ(form[4], header + std::string(79 - header.size(), ' ') + "\xBA") << "the frame's right edge stays";
  EXPECT_EQ(form[5], "\xBA Message Text 10 lines max!  75 characters max each line!                     \xBA");
  EXPECT_EQ(screens[0][4].substr(3, 10), "Subject > ");
  EXPECT_NE(screens[0][2].find(" Edit Screen "), std::string::npos);
  EXPECT_EQ(screens[4][17].substr(3, 20), "Everything OK? (Y/N)");
  EXPECT_EQ(screens[5][18].substr(2, 36), " Signature Line - 75 Characters Max!") << "below the confirmation";
}

TEST_F(EditorTest, HeaderRowColours) {
  answers = {Typed("^Hot^ news"), Typed("")};
  Add(Main());
  // The screen as the form left it: the first line's empty answer ends the form.
  const vestibar::LocalScreen& screen = t.door.screen;
  EXPECT_EQ(screen.At(4, 1).attr, 0x0C) << "bar in the frame's red";
  EXPECT_EQ(screen.At(4, 3).attr, 0x0F) << "date in bright white";
  EXPECT_EQ(screen.RowText(4).substr(54, 8), "Hot news");
  EXPECT_EQ(screen.At(4, 55).attr, 0x0C) << "the subject's markup span";
  EXPECT_EQ(screen.At(4, 59).attr, 0x0F);
  EXPECT_EQ(screen.At(5, 80).ch, 0xBA);
}

TEST_F(EditorTest, PlainBlockCreatesAMissingTarget) {
  answers = {Typed("^Red^ alert"), Typed("Second"), Typed(""), Typed("")};
  EXPECT_EQ(Add(Security()), 0);
  ASSERT_EQ(next, answers.size());
  const std::string entry = "\r\n^Red^ alert\r\nSecond\r\n\r\n";
  EXPECT_EQ(ReadFile("security.tmp"), entry);
  EXPECT_EQ(ReadFile("SEC.TXT"), entry) << "the entry alone";
  EXPECT_EQ(screens[0][2], "\xBA Message Text 15 lines max!  75 characters max each line!                     \xBA");
  EXPECT_FALSE(std::filesystem::exists("news.tmp"));
}

// After the last line the form goes on by itself: the next answer is taken
// by the confirmation (news) or by the file display's Enter (plain block),
// so one more line asked for would leave an answer short.
TEST_F(EditorTest, LastLineEndsTheText) {
  for (const Target* target : {&Main(), &Security()}) {
    SCOPED_TRACE(target->entry_file);
    answers.clear();
    next = 0;
    screens.clear();
    std::vector<std::string> lines;
    if (target->kind == EntryKind::kNews) answers.push_back(Typed("Full"));
    for (int k = 1; k <= target->max_lines; ++k) {
      lines.push_back("Line " + std::to_string(k));
      answers.push_back(Typed(lines.back()));
    }
    if (target->kind == EntryKind::kNews) {
      answers.push_back(Typed("Y"));
      answers.push_back(Typed(""));
    }
    answers.push_back(Typed(""));
    EXPECT_EQ(Add(*target), 0);
    EXPECT_EQ(next, answers.size());
    const std::string entry = ReadFile(target->entry_file);
    std::string body;
    for (const std::string& line : lines) body += line + "\r\n";
    EXPECT_NE(entry.find("\r\n" + body + "\r\n"), std::string::npos) << entry;
    if (target->kind == EntryKind::kNews) {
      EXPECT_EQ(screens[11][15].substr(3, 7), "Line 10") << "line 10 on row 15";
      EXPECT_EQ(screens[11][17].substr(3, 14), "Everything OK?");
    } else {
      EXPECT_EQ(screens[14][17].substr(3, 7), "Line 14") << "line 14 on row 17";
    }
  }
}

// Anything but Y at the confirmation drops the whole pass.
TEST_F(EditorTest, ConfirmationOtherThanYesStartsAgain) {
  const Answer refusals[] = {Typed("N"), Typed("n"), Typed(""), Typed("x"), Paused("N")};
  for (const Answer& refusal : refusals) {
    SCOPED_TRACE(refusal.keys + (refusal.time_out ? " and a pause" : ""));
    answers = {Typed("First pass")};
    for (int k = 1; k <= 6; ++k) answers.push_back(Typed("Dropped " + std::to_string(k)));
    answers.insert(answers.end(), {Typed(""), refusal, Typed("Second pass"), Typed("Kept 1"), Typed("Kept 2"),
                                   Typed("Kept 3"), Typed(""), Typed("Y"), Typed(""), Typed("")});
    next = 0;
    std::filesystem::remove("MAIN.TXT");  // one page to show, one Enter
    EXPECT_EQ(Add(Main()), 0);
    EXPECT_EQ(next, answers.size());
    const std::string entry = ReadFile("news.tmp");
    EXPECT_NE(entry.find("Subject: Second pass\r\n" + kRule + "\r\n\r\nKept 1\r\nKept 2\r\nKept 3\r\n\r\n"),
              std::string::npos)
        << entry;
    EXPECT_EQ(entry.find("Dropped"), std::string::npos);
    EXPECT_TRUE(entry.ends_with("Kept 3\r\n\r\n")) << "no signature";
  }
}

TEST_F(EditorTest, LeavingAtTheStartWritesNothing) {
  const struct {
    const char* what;
    bool news;
    std::vector<Answer> answers;
  } cases[] = {
      {"empty subject", true, {Typed("")}},
      {"empty first line", true, {Typed("Subject"), Typed("")}},
      {"empty first line of a block", false, {Typed("")}},
      {"subject left until its time ran out", true, {kTimeOut}},
      {"first line of a block left until its time ran out", false, {kTimeOut}},
  };
  WriteFile("MAIN.TXT", "OLD\r\n");
  WriteFile("SEC.TXT", "OLD\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answers = c.answers;
    next = 0;
    EXPECT_EQ(Add(c.news ? Main() : Security()), 0);
    EXPECT_EQ(next, answers.size());
    EXPECT_FALSE(std::filesystem::exists("news.tmp"));
    EXPECT_FALSE(std::filesystem::exists("security.tmp"));
    EXPECT_EQ(ReadFile("MAIN.TXT"), "OLD\r\n");
    EXPECT_EQ(ReadFile("SEC.TXT"), "OLD\r\n");
    EXPECT_EQ(t.link->sent.find("OLD"), std::string::npos) << "no file shown";
  }
}

// A pause keeps what was typed: an answer whose minute runs out is what was
// typed so far, and "-1" never gets into the entry. Left untouched, the
// first text line and the confirmation are asked again, so that neither
// the subject nor the typed lines are thrown away; a later line left
// untouched ends the text as an empty one does.
TEST_F(EditorTest, PausedAnswersKeepTheirText) {
  WriteFile("MAIN.TXT", "OLD\r\n");
  answers = {Paused("Half"), kTimeOut, Paused("Line one"), kTimeOut, kTimeOut, Typed("Y"), Paused("Ada"),
             Typed("")};
  EXPECT_EQ(Add(Main()), 0);
  EXPECT_EQ(next, answers.size());
  const std::string entry = ReadFile("news.tmp");
  ASSERT_GT(entry.size(), 104u);
  const std::string date = entry.substr(83, 10);
  const std::string time = entry.substr(96, 8);
  EXPECT_EQ(entry, "\r\n" + kRule + "\r\n" + date + "   " + time + "             Subject: Half\r\n" + kRule +
                       "\r\n\r\nLine one\r\n\r\nAda\r\n\r\n");
  EXPECT_EQ(ReadFile("MAIN.TXT"), entry + "OLD\r\n");

  // "Line one" and "Y" went into the same pass of the form, on its rows.
  const auto& line_typed = screens[1];
  const auto& y_typed = screens[2];
  EXPECT_NE(line_typed[4].find("Subject: Half"), std::string::npos);
  EXPECT_EQ(y_typed[4], line_typed[4]);
  EXPECT_EQ(y_typed[6].substr(3, 8), "Line one");
  EXPECT_EQ(y_typed[17].substr(3, 20), "Everything OK? (Y/N)");
}

TEST_F(EditorTest, SecondEntryHoldsOnlyItsOwnLines) {
  WriteFile("MAIN.TXT", "OLD\r\n");
  answers = {Typed("One")};
  for (int k = 1; k <= 5; ++k) answers.push_back(Typed("First " + std::to_string(k)));
  answers.insert(answers.end(), {Typed(""), Typed("Y"), Typed("Sig one"), Typed("")});
  EXPECT_EQ(Add(Main()), 0);
  const std::string first = ReadFile("news.tmp");

  // The file now fills more than a page: one Enter to go on, one at its end.
  answers.insert(answers.end(), {Typed("Two"), Typed("Second 1"), Typed("Second 2"), Typed(""), Typed("Y"),
                                 Typed(""), Typed(""), Typed("")});
  EXPECT_EQ(Add(Main()), 0);
  EXPECT_EQ(next, answers.size());
  const std::string second = ReadFile("news.tmp");
  EXPECT_NE(second.find("Subject: Two\r\n" + kRule + "\r\n\r\nSecond 1\r\nSecond 2\r\n\r\n"), std::string::npos);
  EXPECT_TRUE(second.ends_with("Second 2\r\n\r\n")) << "no signature of its own, none left over";
  EXPECT_EQ(second.find("First"), std::string::npos);
  EXPECT_EQ(ReadFile("MAIN.TXT"), second + first + "OLD\r\n");
}

// An add that cannot be written goes back to the menu: the board file as it
// was, the sysop told which file and why, and the typed text in a file of
// its own that the message and VESTIB.ERR both name. Each case runs in a
// child, which may give up root or set a file size limit first.
TEST_F(EditorTest, UnwritableAddKeepsTheEntryAndReturns) {
  chmod(dir.path().c_str(), 0777);  // the working folder stays open to an unprivileged run
  std::filesystem::create_directory("board");
  const std::string old(10000, 'o');
  const struct {
    const char* what;
    std::function<bool()> setup;
    std::string reason;
  } cases[] = {
      {"read-only board file", [] { return chmod("board/MAIN.TXT", 0444) == 0; },
       "board/MAIN.TXT is read-only"},
      {"board folder the door cannot write",
       [] { return getuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0); },
       "cannot create the lock file board/.MAIN.TXT.lock: Permission denied"},
      {"disk full (the file size limit)",
       [] {
         const rlimit limit{5000, 5000};  // room for the entry, not for the entry and the old text
         return setrlimit(RLIMIT_FSIZE, &limit) == 0;
       },
       "cannot write board/MAIN.TXT: File too large"},
      {"another node holds the board file past the limit",
       [this] {
         static const vestibar::FileLock* other_node = new vestibar::FileLock("board/MAIN.TXT", {}, 0);
         t.door.lock_wait_limit = std::chrono::milliseconds(200);
         return other_node != nullptr;
       },
       "board/MAIN.TXT stayed locked by another program for 0.2 seconds"},
  };
  Target target = Main();
  target.file = "board/MAIN.TXT";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator("."))
      if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    chmod("board/MAIN.TXT", 0644);
    WriteFile("board/MAIN.TXT", old);
    std::filesystem::remove(vestibar::FileLock::LockFileOf("board/MAIN.TXT"));  // made afresh by each case's door
    answers = {Typed("Subject"), Typed("Text"), Typed(""), Typed("Y"), Typed("Sig"), Typed("")};
    next = 0;
    screens.clear();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (!c.setup()) _exit(2);
      bool returned = false;
      vestibar::RunDoor(t.door, [&](Door& door) {
        AddEntry(door, target);
        returned = true;
      });
      // What the sysop saw at the last prompt, for the parent to check.
      std::string rows;
      for (int row = 9; row <= 13; ++row) rows += screens.back()[row] + "\n";
      WriteFile("screen.txt", rows);
      _exit(returned && next == answers.size() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "back to the menu after one key, nothing shown";

    EXPECT_EQ(ReadFile("board/MAIN.TXT"), old);
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator("."))
      if (entry.path().filename().string().starts_with("news-19930315-")) kept.push_back(entry.path().filename());
    ASSERT_EQ(kept.size(), 1u);
    const std::string text = ReadFile(kept[0]);
    EXPECT_TRUE(text.starts_with("\r\n" + kRule)) << text;
    EXPECT_TRUE(text.ends_with("Text\r\n\r\nSig\r\n\r\n")) << text;
    const std::string full = std::filesystem::current_path().string() + "/" + kept[0];

    std::istringstream rows(ReadFile("screen.txt"));
    std::string row;
    const std::string expected[] = {"    Your entry could not be added to board/MAIN.TXT", "",
                                    "    " + c.reason, "", "    Your text is kept in " + full};
    for (const std::string& line : expected) {
      std::getline(rows, row);
      EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), line);
    }
    const std::string log = ReadFile("VESTIB.ERR");
    EXPECT_TRUE(log.starts_with("Quillmere: entry not added to board/MAIN.TXT (" + c.reason + "); kept in " + full +
                                " ON 03-15-1993 AT "))
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists("QUILLM.LOG")) << "nothing was added";
  }
}

// The history log goes where QUILLMERE_LOG says; one that cannot be written
// costs one line in VESTIB.ERR, and the entry is added all the same.
TEST_F(EditorTest, HistoryLogFollowsQuillmereLogAndNeverStopsTheDoor) {
  struct LogSetting {
    ~LogSetting() { unsetenv("QUILLMERE_LOG"); }
  } restore;
  std::filesystem::create_directory("logs");
  setenv("QUILLMERE_LOG", dir.Path("logs/history.log").c_str(), 1);
  t.door.state.Node = 7;
  t.door.state.UserName = "Tab\tand\r\nline end";
  ASSERT_TRUE(SaveEntry(t.door, Main(), "entry\r\n"));
  EXPECT_EQ(ReadFile("logs/history.log"),
            "03-15-1993\t10:00:00\t7\tTab?and??line end\tadd\tMAIN.TXT\t0\t7\r\n")
      << "a name cannot split the line or its fields";
  EXPECT_FALSE(std::filesystem::exists("QUILLM.LOG"));

  WriteFile("elsewhere.txt", "not the log\n");
  std::filesystem::create_symlink("elsewhere.txt", "link.log");
  const struct {
    const char* log;
    const char* reason;
  } cases[] = {
      {"missing/history.log", "No such file or directory"},
      {"logs", "Is a directory"},
      {"link.log", "Too many levels of symbolic links"},
  };
  long long size = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    std::filesystem::remove("VESTIB.ERR");
    setenv("QUILLMERE_LOG", c.log, 1);
    ASSERT_TRUE(SaveEntry(t.door, Main(), "entry\r\n"));
    size += 7;
    EXPECT_EQ(std::filesystem::file_size("MAIN.TXT"), static_cast<std::uintmax_t>(size));
    EXPECT_EQ(ReadFile("VESTIB.ERR"), std::string("Quillmere: cannot write the history log ") + c.log + " (" +
                                          c.reason + ") ON 03-15-1993 AT 10:00:00\r\n");
  }
  EXPECT_EQ(ReadFile("elsewhere.txt"), "not the log\n");
}

// Runs body(node) for nodes 1 to `nodes`, each in a child process of its
// own, all at the same time; fails the test for a child that does not end
// with 0.
void InNodesAtOnce(int nodes, const std::function<int(int)>& body) {
  std::vector<pid_t> children;
  for (int node = 1; node <= nodes; ++node) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(body(node));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

// The history log's lines, each split at its tabs; every line must end in CR LF.
std::vector<std::vector<std::string>> LogLines(const std::string& log) {
  EXPECT_TRUE(log.ends_with("\r\n"));
  std::vector<std::vector<std::string>> lines;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    std::istringstream line(log.substr(at, end - at));
    lines.emplace_back();
    for (std::string field; std::getline(line, field, '\t');) lines.back().push_back(field);
    at = end + 2;
  }
  return lines;
}

// Four nodes adding at once: one whole line for each add, and the sizes the
// lines give chain up from the old file to the new one.
TEST(HistoryLogTest, OneLinePerAddFromNodesAddingAtOnce) {
  constexpr int kNodes = 4;
  constexpr int kAdds = 30;
  TempDir dir;
  ScopedChdir cd(dir.path());
  WriteFile("MAIN.TXT", "OLD\r\n");
  const Targets targets = TargetsOf({"MAIN.TXT", "SEC.TXT", "", "NOTES.TXT", "", "DOOR.TXT"});
  // A size of its own for each node's entries, so that a line shows whose it is.
  const auto entry_size = [](int node) { return 40 + 10 * node; };
  InNodesAtOnce(kNodes, [&](int node) {
    TestDoor t;
    t.door.state.Node = node;
    t.door.state.UserName = "Caller " + std::to_string(node);
    const std::string entry(entry_size(node), static_cast<char>('a' + node));
    for (int n = 0; n < kAdds; ++n)
      if (!SaveEntry(t.door, targets[0], entry)) return 1;
    return 0;
  });

  std::map<long long, long long> sizes;  // before -> after
  std::map<int, int> adds_by_node;
  const auto lines = LogLines(ReadFile("QUILLM.LOG"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kNodes * kAdds));
  for (const auto& fields : lines) {
    ASSERT_EQ(fields.size(), 8u);
    const int node = std::stoi(fields[2]);
    EXPECT_EQ(fields[0] + " " + fields[1], "03-15-1993 10:00:00");
    EXPECT_EQ(fields[3], "Caller " + std::to_string(node));
    EXPECT_EQ(fields[4] + " " + fields[5], "add MAIN.TXT");
    const long long before = std::stoll(fields[6]), after = std::stoll(fields[7]);
    EXPECT_EQ(after - before, entry_size(node));
    EXPECT_TRUE(sizes.emplace(before, after).second) << "two adds saw the same old file";
    ++adds_by_node[node];
  }
  for (int node = 1; node <= kNodes; ++node) EXPECT_EQ(adds_by_node[node], kAdds);
  long long size = 5;
  for (const auto& [before, after] : sizes) {
    EXPECT_EQ(before, size);
    size = after;
  }
  EXPECT_EQ(static_cast<std::uintmax_t>(size), std::filesystem::file_size("MAIN.TXT"));
}

// Without a join between them the nodes' lines come thick and fast, and
// long: still each one whole, none lost.
TEST(HistoryLogTest, LinesStayWholeWhenNodesWriteAtOnce) {
  constexpr int kNodes = 4;
  constexpr int kLines = 1000;
  TempDir dir;
  ScopedChdir cd(dir.path());
  const auto name_of = [](int node) { return "Caller " + std::to_string(node) + std::string(1000, 'a' + node); };
  InNodesAtOnce(kNodes, [&](int node) {
    TestDoor t;
    t.door.state.Node = node;
    t.door.state.UserName = name_of(node);
    for (int n = 0; n < kLines; ++n) LogHistory(t.door, "delete", "MAIN.TXT", n, 0);
    return 0;
  });
  const auto lines = LogLines(ReadFile("QUILLM.LOG"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kNodes * kLines));
  std::map<int, std::set<long long>> seen;
  for (const auto& fields : lines) {
    ASSERT_EQ(fields.size(), 8u);
    const int node = std::stoi(fields[2]);
    ASSERT_EQ(fields[3], name_of(node));
    EXPECT_EQ(fields[7], "0");
    seen[node].insert(std::stoll(fields[6]));
  }
  for (int node = 1; node <= kNodes; ++node) EXPECT_EQ(seen[node].size(), static_cast<std::size_t>(kLines));
}

}  // namespace
}  // namespace quillmere
