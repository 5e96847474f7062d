// Display, AnsiColor, NewLines and StripMarkup: the exact bytes the caller
// receives and the cells the sysop sees.
#include <gtest/gtest.h>

#include "screen/display.h"
#include "support/fakes.h"

namespace vestibar {
namespace {

using testing::MakeRemoteAnsiCaller;
using testing::TestDoor;
using testing::Visible;

const std::string kRed = "\x1b[1;31;40m";     // 12 on 0
const std::string kWhite = "\x1b[1;37;40m";   // 15 on 0
const std::string kYellow = "\x1b[1;33;40m";  // 14 on 0
const std::string kCyan = "\x1b[1;36;40m";    // 11 on 0
const std::string kReset = "\x1b[0m";

class DisplayTest : public ::testing::Test {
 protected:
  DisplayTest() { MakeRemoteAnsiCaller(t.door); }
  std::string Sent() { return Visible(t.link->TakeSent()); }
  const Cell& At(int row, int col) { return t.door.screen.At(row, col); }
  DoorState& state() { return t.door.state; }

  TestDoor t;
};

TEST_F(DisplayTest, ContinuePromptExample) {
  Display(t.door, " Press (%}ENTER}) to Continue ",
          {.fg = 12, .bg = 0, .row = 23, .col = 1, .centre = 1, .markup = 1});

  EXPECT_EQ(Sent(), Visible("\x1b[23;26f" + kRed + " Press (" + kReset + kWhite +
                            "\x1b[5;37;40mENTER" + kReset + kRed + ") to Continue " + kReset));
  EXPECT_EQ(state().CursorCol, 53);
  EXPECT_EQ(state().CursorRow, 23);

  EXPECT_EQ(t.door.screen.RowText(23).substr(25, 27), " Press (ENTER) to Continue ");
  EXPECT_EQ(At(23, 26).attr, 0x0C);
  EXPECT_EQ(At(23, 33).attr, 0x0C);  // "("
  for (int col = 34; col <= 38; ++col) EXPECT_EQ(At(23, col).attr, 0x8F) << col;
  EXPECT_EQ(At(23, 39).attr, 0x0C);  // ")"
  EXPECT_EQ(At(23, 25), Cell{}) << "nothing drawn left of the centred text";
}

TEST_F(DisplayTest, MenuLine) {
  Display(t.door, "^(^@1@^)^ View Main Board News", {.fg = 14, .row = 4, .col = 5, .markup = 1});

  EXPECT_EQ(Sent(), Visible("\x1b[4;5f" + kYellow + kReset + kRed + "(" + kReset + kYellow +
                            kReset + kCyan + "1" + kReset + kYellow + kReset + kRed + ")" + kReset +
                            kYellow + " View Main Board News" + kReset));
  EXPECT_EQ(state().CursorCol, 5 + 24);
  EXPECT_EQ(t.door.screen.RowText(4).substr(4, 24), "(1) View Main Board News");
  EXPECT_EQ(At(4, 5).attr, 0x0C);
  EXPECT_EQ(At(4, 6).attr, 0x0B);
  EXPECT_EQ(At(4, 7).attr, 0x0C);
  EXPECT_EQ(At(4, 8).attr, 0x0E);
  EXPECT_EQ(At(4, 28).attr, 0x0E);
}

TEST_F(DisplayTest, SpanPrefixesPickDimAndBlink) {
  struct Case {
    const char* text;
    std::string span;  // sequence that opens the span
  };
  const Case cases[] = {
      {"~x~", "\x1b[1;34;40m"},
      {"*~x~", "\x1b[0;34;40m"},
      {"%~x~", "\x1b[1;34;40m\x1b[5;34;40m"},
      {"%*~x~", "\x1b[5;34;40m"},
      {"*%~x~", "\x1b[5;34;40m"},
  };
  for (const Case& c : cases) {
    Display(t.door, c.text, {.fg = 7, .row = 1, .col = 1, .markup = 1});
    EXPECT_EQ(Sent(), Visible("\x1b[1;1f\x1b[0;37;40m" + kReset + c.span + "x" + kReset +
                              "\x1b[0;37;40m" + kReset))
        << c.text;
    EXPECT_EQ(state().CursorCol, 2) << c.text << ": the prefix must not count as text";
  }
}

TEST_F(DisplayTest, BlinkingTextAndSpans) {
  Display(t.door, "ab{c{d", {.fg = 14, .blink = 1, .row = 2, .col = 1, .markup = 1});
  const std::string blink_yellow = kYellow + "\x1b[5;33;40m";
  // The span does not blink without "%"; the text after it blinks again.
  EXPECT_EQ(Sent(), Visible("\x1b[2;1f" + blink_yellow + "ab" + kReset + kYellow + "c" + kReset +
                            blink_yellow + "d" + kReset));
  EXPECT_EQ(At(2, 1).attr, 0x8E);
  EXPECT_EQ(At(2, 3).attr, 0x0E);
  EXPECT_EQ(At(2, 4).attr, 0x8E);
}

TEST_F(DisplayTest, InnerSpanReturnsToBaseColour) {
  Display(t.door, "^a@b@c^", {.fg = 7, .row = 1, .col = 1, .markup = 1});
  EXPECT_EQ(t.door.screen.RowText(1).substr(0, 3), "abc");
  EXPECT_EQ(At(1, 1).attr, 0x0C);
  EXPECT_EQ(At(1, 2).attr, 0x0B);
  EXPECT_EQ(At(1, 3).attr, 0x07) << "text after an inner span is in the base colour";
}

TEST_F(DisplayTest, UnpairedMarkupAndStrayPrefixesArePrinted) {
  Display(t.door, "mail@home * 50% {", {.fg = 7, .row = 1, .col = 1, .markup = 1});
  EXPECT_EQ(t.door.screen.RowText(1).substr(0, 17), "mail@home * 50% {");
  EXPECT_EQ(state().CursorCol, 18);
}

TEST_F(DisplayTest, PositionAndCentring) {
  state().CursorRow = 7;
  state().CursorCol = 9;
  Display(t.door, "x");
  EXPECT_EQ(Sent(), Visible("\x1b[7;9f\x1b[0;30;40mx" + kReset)) << "row and col 0 keep the cursor";

  Display(t.door, "x", {.row = 30, .col = 0});
  EXPECT_EQ(Sent(), Visible("\x1b[23;10f\x1b[0;30;40mx" + kReset)) << "row 30 prints on row 23";

  Display(t.door, "x", {.row = -4, .col = 200});
  EXPECT_EQ(Sent(), Visible("\x1b[1;80f\x1b[0;30;40mx" + kReset));

  for (int length : {79, 80}) {
    Display(t.door, std::string(length, 'c'), {.row = 1, .col = 40, .centre = 1});
    EXPECT_EQ(Sent().substr(0, 7), "\\e[1;1f") << length << " characters start at column 1";
  }
  Display(t.door, std::string(81, 'c'), {.row = 1, .col = 40, .centre = 1});
  EXPECT_EQ(Sent().substr(0, 8), "\\e[1;40f") << "81 characters are not centred";
  EXPECT_EQ(state().CursorCol, 80);
}

TEST_F(DisplayTest, PlainCallersAndMonochrome) {
  state().AnsiOk = 0;
  Display(t.door, "^Hi^ there", {.fg = 14, .row = 5, .col = 10, .markup = 1});
  EXPECT_EQ(Sent(), "Hi there") << "no colour, no positioning, no ESC";
  EXPECT_EQ(t.door.screen.RowText(5).substr(9, 8), "Hi there") << "row and col still place it locally";

  state().AnsiOk = kOn;
  state().Graphics = 0;
  Display(t.door, "^Hi^ there", {.fg = 14, .row = 5, .col = 10, .markup = 1});
  EXPECT_EQ(Sent(), Visible("\x1b[5;10fHi there" + kReset));
}

TEST_F(DisplayTest, CaseConversionTouchesAsciiOnly) {
  Display(t.door, "Abc\x84z", {.row = 1, .col = 1, .letter_case = 1});
  EXPECT_EQ(t.door.screen.RowText(1).substr(0, 5), "ABC\x84Z");
  Display(t.door, "Abc\x8Ez", {.row = 1, .col = 1, .letter_case = -1});
  EXPECT_EQ(t.door.screen.RowText(1).substr(0, 5), "abc\x8Ez");
}

TEST_F(DisplayTest, BeepGoesToTheCallerOnly) {
  Display(t.door, "x", {.beep = 1, .row = 1, .col = 1});
  EXPECT_EQ(Sent(), Visible("\x1b[1;1f\x1b[0;30;40mx" + kReset + "\a"));
  EXPECT_EQ(At(1, 2), Cell{}) << "the bell leaves no mark locally";
}

TEST_F(DisplayTest, RawNextOutputShowsMarkupOnce) {
  state().RawNextOutput = 1;
  Display(t.door, "{a{", {.fg = 7, .row = 1, .col = 1, .markup = 1});
  EXPECT_EQ(t.door.screen.RowText(1).substr(0, 3), "{a{");
  EXPECT_EQ(state().RawNextOutput, 0);
  Display(t.door, "{a{", {.fg = 7, .row = 1, .col = 1, .markup = 1});
  EXPECT_EQ(t.door.screen.At(1, 1).ch, 'a') << "markup is back for the next call";
  EXPECT_EQ(state().CursorCol, 2);
}

TEST_F(DisplayTest, LocalModeSendsNothing) {
  state().Local = 1;
  Display(t.door, "hello", {.row = 1, .col = 1, .newline = 1});
  NewLines(t.door, 3);
  EXPECT_EQ(t.link->send_calls, 0);
  EXPECT_EQ(t.door.screen.RowText(1).substr(0, 5), "hello");
}

TEST_F(DisplayTest, DisplayOffLeavesTheLocalScreen) {
  state().DisplayOn = 0;
  Display(t.door, "hello", {.row = 1, .col = 1, .newline = 1});
  EXPECT_EQ(t.door.screen.RowText(1), std::string(80, ' '));
  EXPECT_FALSE(t.link->sent.empty());
}

TEST_F(DisplayTest, HostileTextIsShownWithoutOverflow) {
  std::string text(32767, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 37);
  text += "%*";
  Display(t.door, text, {.fg = 31, .bg = 9, .blink = 1, .row = 23, .col = 80, .markup = 1});
  EXPECT_EQ(state().CursorCol, 80);
  EXPECT_EQ(state().CursorRow, 23);
  EXPECT_GT(t.link->sent.size(), text.size());
}

TEST_F(DisplayTest, NewLinesAtTheBottomKeepRow23) {
  state().CursorRow = 22;
  state().CursorCol = 17;
  NewLines(t.door, 1);
  EXPECT_EQ(Sent(), "\\x0D\\x0A");
  EXPECT_EQ(state().CursorRow, 23);
  EXPECT_EQ(state().CursorCol, 1);

  NewLines(t.door, 1);
  EXPECT_EQ(Sent(), "\\x0D\\x0A\\x0D\\x0A") << "past row 23 the caller gets a second line end";
  EXPECT_EQ(state().CursorRow, 23);

  state().InputLine = "\r";
  NewLines(t.door, 1);
  EXPECT_EQ(Sent(), "\\x0D\\x0A") << "not after a lone Enter";

  state().CursorCol = 9;
  NewLines(t.door, 0);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(state().CursorCol, 9) << "a count below 1 does nothing";
}

TEST_F(DisplayTest, NewLineScrollsTheLocalWindowOnly) {
  Display(t.door, "top", {.row = 1, .col = 1});
  t.door.screen.Put(24, 1, Cell{'S', 0x70});
  Display(t.door, "bottom", {.row = 23, .col = 1, .newline = 1});
  EXPECT_EQ(t.door.screen.RowText(22).substr(0, 6), "bottom");
  EXPECT_EQ(t.door.screen.RowText(23), std::string(80, ' '));
  EXPECT_EQ(t.door.screen.At(24, 1).ch, 'S') << "the status rows never scroll";
}

TEST(AnsiColorTest, SequencesForEveryColour) {
  TestDoor t;
  MakeRemoteAnsiCaller(t.door);
  struct Case {
    int fg, bg;
    const char* sequence;
  };
  const Case cases[] = {
      {0, 0, "\x1b[0;30;40m"},  {1, 1, "\x1b[0;34;44m"},  {6, 6, "\x1b[0;33;43m"},
      {7, 7, "\x1b[0;37;47m"},  {8, 2, "\x1b[1;30;42m"},  {12, 4, "\x1b[1;31;41m"},
      {14, 3, "\x1b[1;33;46m"},  {15, 5, "\x1b[1;37;45m"},  {16, 8, "\x1b[1;37;40m"},
      {-1, -1, "\x1b[1;37;40m"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnsiColor(t.door, c.fg, c.bg).Sequence(), c.sequence) << c.fg << " on " << c.bg;
  AnsiColorParts parts = AnsiColor(t.door, 9, 2);
  EXPECT_EQ(parts.fore, "\x1b[1;34;");
  EXPECT_EQ(parts.back, "42m");

  t.door.state.Graphics = 0;
  EXPECT_EQ(AnsiColor(t.door, 4, 2).Sequence(), "\x1b[1;37;40m") << "monochrome is bright white";
}

TEST(StripMarkupTest, RemovesPrefixesAndOpeners) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"%}ENTER}", "ENTER}"},
      {"*~a~ %*@b@ *%`c`", "a~ b@ c`"},
      {"* ~", "* ~"},
      {"50%", "50%"},
      {"*", "*"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripMarkup(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vestibar
