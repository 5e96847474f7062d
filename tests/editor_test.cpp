// The entry form, typed by a remote caller on a fake clock: what lands in
// the entry file and in front of the target, what the form shows, and the
// ways of leaving it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/editor.h"
#include "app/targets.h"
#include "door/run.h"
#include "door/vestib.h"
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

TEST_F(EditorTest, ReadOnlyTargetEndsInTheErrorTrap) {
  WriteFile("MAIN.TXT", "OLD\r\n");
  chmod("MAIN.TXT", 0444);
  answers = {Typed("Subject"), Typed("Text"), Typed(""), Typed("Y"), Typed("")};
  Add(Main());
  EXPECT_EQ(next, answers.size()) << "no file display after the failure";
  EXPECT_EQ(ReadFile("MAIN.TXT"), "OLD\r\n");
  EXPECT_NE(ReadFile("VESTIB.ERR").find("ERROR #  70  in Line 130 "), std::string::npos) << ReadFile("VESTIB.ERR");
}

}  // namespace
}  // namespace quillmere
