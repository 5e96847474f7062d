// The rules every drop file shares: numbers as BASIC reads them, line ends
// from any system, and the existence check that ends the door.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "base/door_error.h"
#include "dropfiles/dropfile.h"
#include "screen/attributes.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vestibar {
namespace {

namespace fs = std::filesystem;
using testing::TestDoor;
using testing::TempDir;
using testing::ReadFile;
using testing::WriteFile;

std::vector<std::string> AllLines(const DropLines& lines) {
  std::vector<std::string> out;
  for (int i = 1; i <= lines.Count(); ++i) out.push_back(lines.Line(i));
  return out;
}

TEST(DropNumberTest, ParseNumberReadsLikeVal) {
  struct Case {
    std::string_view text;
    double value;
  } cases[] = {
      {"", 0},          {"COM2:", 0},     {"2:", 2},          {" -12.5x", -12.5},
      {"\t 7", 7},      {"+3", 3},        {".5", 0.5},        {"5.", 5},
      {".", 0},         {"-", 0},         {"--5", 0},         {"1e3", 1},
      {"12 34", 12},    {"0x1A", 0},      {"007", 7},         {"3000000000", 3e9},
      {std::string_view("4\0" "2", 3), 4},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << "\"" << c.text << "\"";
  EXPECT_EQ(ParseNumber(std::string(400, '9')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseNumber("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(DropNumberTest, RoundsHalfToEvenAndHoldsTheFieldRange) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    Integer integer;
    Long lng;
  } cases[] = {
      {2.5, 2, 2},         {3.5, 4, 4},           {-2.5, -2, -2},     {-3.5, -4, -4},
      {0.5, 0, 0},         {2.4999, 2, 2},        {2.6, 3, 3},        {-0.4, 0, 0},
      {32767.5, 32767, 32768},                    {40000, 32767, 40000},
      {-40000, -32768, -40000},                   {3e9, 32767, 2147483647},
      {-3e9, -32768, -2147483647 - 1},            {2147483646.5, 32767, 2147483646},
      {inf, 32767, 2147483647},                   {-inf, -32768, -2147483647 - 1},
      {std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToInteger(c.value), c.integer) << c.value;
    EXPECT_EQ(ToLong(c.value), c.lng) << c.value;
  }
}

TEST(DropNumberTest, WholeNumberTextKeepsEveryDigit) {
  struct Case {
    std::string text;
    std::string whole;
  } cases[] = {
      {"40000", "40000"},     {"3000000000 calls", "3000000000"},
      {"2.5", "2"},           {"3.5", "4"},
      {"2.51", "3"},          {"-0.4", "0"},
      {"-12.5x", "-12"},      {"007", "7"},
      {"junk", "0"},          {"99999999999999999999.5", "100000000000000000000"},
      {"-9.9", "-10"},
  };
  for (const Case& c : cases) EXPECT_EQ(WholeNumberText(c.text), c.whole) << c.text;
  EXPECT_EQ(Decimal(-7), "-7");
  EXPECT_EQ(Decimal(2147483647), "2147483647");
}

class DropLinesTest : public ::testing::Test {
 protected:
  // Reads `bytes` as a drop file of at most `max_lines` lines.
  std::vector<std::string> Read(const std::string& bytes, int max_lines = 52,
                                bool keep_blanks = false) {
    WriteFile(dir_.Path("DROP.TXT"), bytes);
    return AllLines(ReadDropLines(t_.door, dir_.Path("DROP.TXT"), max_lines, 30, keep_blanks));
  }

  TempDir dir_;
  TestDoor t_;
};

TEST_F(DropLinesTest, LineEndsFromAnySystem) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
      {"a\r\rb", {"a", "", "b"}},
      {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
      {"a", {"a"}},
      {"", {}},
      {"\r\n", {""}},
      {std::string("J\0ohn\r\0\n\0", 9), {"John"}},  // NULs are not there at all
      {"  x y  \r\n   \r\n", {"x y", ""}},
      {"\t x \t\r\n", {"\t x \t"}},  // only spaces are stripped
      {"a,\"b\"\r\n", {"a,\"b\""}},
      {"a\r\nb\r\n\x1a", {"a", "b"}},  // DOS's end-of-file mark ends the file
      {"a\r\nb\x1a\r\nc\r\n", {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.bytes), c.lines) << testing::Visible(c.bytes);
}

TEST_F(DropLinesTest, BlanksKeptWhenAsked) {
  EXPECT_EQ(Read("  a  \r\n \tb\t \r\n", 52, true), (std::vector<std::string>{"  a  ", " \tb\t "}));
}

TEST_F(DropLinesTest, HugeLineIsCutToTheLongestString) {
  std::vector<std::string> lines = Read(std::string(1 << 20, 'x') + "\r\nnext\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(kMaxLineBytes, 'x'));
  EXPECT_EQ(lines[1], "next");
}

TEST_F(DropLinesTest, StopsAtMaxLinesAndLinesPastTheEndAreEmpty) {
  WriteFile(dir_.Path("DROP.TXT"), "1\r\n2\r\n3\r\n4\r\n5\r\n");
  DropLines lines = ReadDropLines(t_.door, dir_.Path("DROP.TXT"), 3, 30);
  EXPECT_EQ(lines.Count(), 3);
  EXPECT_EQ(lines.Line(3), "3");
  for (int past : {4, 52, 0, -1}) EXPECT_EQ(lines.Line(past), "") << past;
}

TEST_F(DropLinesTest, NameInAnyCase) {
  WriteFile(dir_.Path("door.sys"), "COM1:\r\n");
  EXPECT_EQ(AllLines(ReadDropLines(t_.door, dir_.Path("DOOR.SYS"), 52, 30)),
            std::vector<std::string>{"COM1:"});
}

TEST_F(DropLinesTest, DeviceThatNeverEndsIsRefused) {
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  try {
    ReadDropLines(t_.door, "/dev/zero", 52, 120);
    ADD_FAILURE() << "a device was read as a drop file";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.err, 75);
    EXPECT_EQ(e.line, 120);
  }
}

TEST_F(DropLinesTest, WrittenWithCrLfAndReadBack) {
  std::vector<std::string> lines = {"COM1:", " padded ", ""};
  WriteDropLines(dir_.Path("DROP.TXT"), lines);
  EXPECT_EQ(ReadFile(dir_.Path("DROP.TXT")), "COM1:\r\n padded \r\n\r\n");
  EXPECT_EQ(AllLines(ReadDropLines(t_.door, dir_.Path("DROP.TXT"), 52, 30)),
            (std::vector<std::string>{"COM1:", "padded", ""}));
}

// The board lets the door write its drop file but not the folder: the file
// cannot be replaced, so it is written over where it is.
TEST_F(DropLinesTest, WriteBackInAFolderTheDoorMayNotWrite) {
  const std::string folder = dir_.Path("node");
  fs::create_directory(folder);
  WriteFile(folder + "/DROP.TXT", "old\r\nlines\r\nmore\r\n");
  chmod(dir_.path().c_str(), 0755);
  chmod(folder.c_str(), 0555);
  chmod((folder + "/DROP.TXT").c_str(), 0666);
  const int code = testing::RunUnprivileged([&] {
    try {
      WriteDropLines(folder + "/DROP.TXT", {"new"});
      return 0;
    } catch (const DoorError& error) {
      return error.err;
    }
  });
  chmod(folder.c_str(), 0755);
  if (code < 0) GTEST_SKIP() << "cannot drop root's privileges here";
  EXPECT_EQ(code, 0) << "the run-time error";
  EXPECT_EQ(ReadFile(folder + "/DROP.TXT"), "new\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no file left beside it";
}

// A write-back that fails names its place in the error log, not line 0.
TEST_F(DropLinesTest, FailedWriteBackIsARunTimeErrorWithItsLine) {
  try {
    WriteDropLines(dir_.Path("gone/DROP.TXT"), {"COM1:"});
    FAIL() << "no error";
  } catch (const DoorError& error) {
    EXPECT_EQ(error.err, 76);
    EXPECT_EQ(error.line, 59);
  }
}

// Keeps every screen the sysop is shown, and counts the bells.
class SnapshotConsole : public Console {
 public:
  void Present(const LocalScreen& screen) override { shots.push_back(screen); }
  void Beep() override { ++beeps; }
  std::vector<LocalScreen> shots;
  int beeps = 0;
};

// The check ends in the error trap, which logs to the current directory:
// each test runs inside its own directory.
class CheckDropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto console = std::make_unique<SnapshotConsole>();
    console_ = console.get();
    t_.door.console = std::move(console);
  }

  // Runs the check on a missing file; true when it ended the program.
  bool CheckMissing(int line) {
    try {
      CheckDropFile(t_.door, dir_.Path("DOOR.SYS"), line);
    } catch (const ProgramEnd&) {
      return true;
    }
    return false;
  }

  TempDir dir_;
  testing::ScopedChdir cd_{dir_.path()};
  TestDoor t_;
  SnapshotConsole* console_ = nullptr;
};

TEST_F(CheckDropFileTest, MissingFileIsToldThenTrapped) {
  t_.door.screen.Write("old text");
  ASSERT_TRUE(CheckMissing(120));

  ASSERT_FALSE(console_->shots.empty());
  const LocalScreen& told = console_->shots.front();
  EXPECT_EQ(told.RowText(1), std::string(80, ' ')) << "the screen was cleared first";
  EXPECT_EQ(told.RowText(19).substr(19, 27), "Error reading System File!!");
  EXPECT_EQ(told.RowText(19).substr(0, 19), std::string(19, ' '));
  EXPECT_EQ(told.At(19, 20).attr, PackAttr(12, 0));
  EXPECT_EQ(console_->beeps, 2) << "one for the message, one for the error screen";
  EXPECT_EQ(t_.clock->slept, 2) << "2 s on the error screen";
  // 4 s on the message (watching the keyboard), then the error screen's 2 s.
  EXPECT_EQ(ReadFile("VESTIB.ERR"), "Vestibar: ERROR #  53  in Line 120  ON 03-15-1993 AT 10:00:06\r\n"
                                    "Vestibar: cannot open the drop file " + dir_.Path("DOOR.SYS") +
                                        ": No such file or directory\r\n");
}

TEST_F(CheckDropFileTest, KeyEndsTheWaitEarly) {
  // The sysop presses a key 0.3 s into the message's 4 s; the key wakes
  // the wait.
  constexpr long long kKeyAtMs = 300;
  auto keyboard = std::make_unique<testing::FakeKeyboard>();
  testing::FakeKeyboard& keys = *keyboard;
  t_.door.keyboard = std::move(keyboard);
  bool pressed = false;
  t_.clock->wake_in_ms = [&]() -> long long { return pressed ? -1 : kKeyAtMs - t_.clock->steady_ms; };
  t_.clock->on_idle = [&] {
    if (!pressed && t_.clock->steady_ms >= kKeyAtMs) {
      keys.keys.push_back("x");
      pressed = true;
    }
  };
  ASSERT_TRUE(CheckMissing(30));
  EXPECT_EQ(t_.clock->steady_ms, kKeyAtMs + 2000) << "the key ended the wait; then the error screen's 2 s";
  EXPECT_EQ(ReadFile("VESTIB.ERR"), "Vestibar: ERROR #  53  in Line 30  ON 03-15-1993 AT 10:00:02\r\n"
                                    "Vestibar: cannot open the drop file " + dir_.Path("DOOR.SYS") +
                                        ": No such file or directory\r\n");
}

TEST_F(CheckDropFileTest, PresentFileIsQuiet) {
  WriteFile(dir_.Path("DOOR.SYS"), "");  // empty still counts as there
  LocalScreen before = t_.door.screen;
  CheckDropFile(t_.door, dir_.Path("DOOR.SYS"), 30);
  EXPECT_EQ(t_.clock->slept, 0);
  EXPECT_TRUE(console_->shots.empty());
  EXPECT_EQ(t_.door.screen.RowText(19), before.RowText(19));
  EXPECT_FALSE(fs::exists("VESTIB.ERR"));
}

}  // namespace
}  // namespace vestibar
