// The caller's terminal at the link's edge: clears that home the cursor,
// CP437 as UTF-8 and back, and keys from today's terminals taken whole.
#include "platform/caller_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/input.h"
#include "support/fakes.h"

using namespace std::string_literals;

namespace vestibar {
namespace {

using testing::FakeLink;
using testing::Visible;

// The terminal over a fake line, on a clock the test moves by hand.
struct TerminalRig {
  explicit TerminalRig(CallerCharset charset = CallerCharset::kCp437) {
    auto fake = std::make_unique<FakeLink>();
    inner = fake.get();
    CallerTerminalOptions options;
    options.now = [this] { return now; };
    link = WrapCallerTerminal(std::move(fake), &state, options);
    int word = 0;
    link->LinkOpen(LinkParams{}, word);
    link->SetCallerCharset(charset);
  }
  void Type(std::string_view bytes) {
    inner->incoming.insert(inner->incoming.end(), bytes.begin(), bytes.end());
  }
  // Every key the door can read now.
  std::string Keys() {
    std::string keys;
    while (link->LinkReady() != 0) keys += static_cast<char>(link->LinkRead());
    return keys;
  }
  // What reaches the wire when the door sends `pieces` one after another.
  std::string Wire(const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) link->LinkSend(piece);
    return inner->TakeSent();
  }

  DoorState state;
  std::chrono::steady_clock::time_point now{};
  FakeLink* inner;
  std::unique_ptr<SerialLink> link;
};

// Every way of cutting `bytes` in two, and byte by byte.
std::vector<std::vector<std::string>> Splits(const std::string& bytes) {
  std::vector<std::vector<std::string>> splits;
  for (std::size_t at = 0; at <= bytes.size(); ++at)
    splits.push_back({bytes.substr(0, at), bytes.substr(at)});
  std::vector<std::string> singles;
  for (char c : bytes) singles.emplace_back(1, c);
  splits.push_back(singles);
  return splits;
}

// The door's watch over a held send (the caller's XOFF) belongs to the
// line under the terminal, which does the holding.
TEST(CallerTerminalLineTest, HoldWatchReachesTheLine) {
  TerminalRig rig;
  int asked = 0;
  rig.link->SetHoldWatch([&asked] {
    ++asked;
    return false;
  });
  ASSERT_TRUE(rig.inner->hold_watch);
  EXPECT_FALSE(rig.inner->hold_watch());
  EXPECT_EQ(asked, 1);
}

TEST(CallerTerminalOutputTest, ClearScreenHomesTheCursor) {
  const struct {
    std::string sent, wire;
  } kCases[] = {
      {"\x1b[1;37;40m\x1b[2J", "\x1b[1;37;40m\x1b[2J\x1b[H"},  // DoorCls
      {"art\x1b[2Jtop", "art\x1b[2J\x1b[Htop"},                 // inside a picture
      {"\x1b\x1b[2J", "\x1b\x1b[2J\x1b[H"},
      {"\x1b[2J\x1b[2J", "\x1b[2J\x1b[H\x1b[2J\x1b[H"},
      {"\x1b[J\x1b[0J\x1b[12J\x1b[2K\x1b[?2J", "\x1b[J\x1b[0J\x1b[12J\x1b[2K\x1b[?2J"},
      {"[2J \x1b 2J \x1b[2 J", "[2J \x1b 2J \x1b[2 J"},
  };
  for (const auto& c : kCases) {
    for (const auto& pieces : Splits(c.sent)) {
      TerminalRig rig;
      EXPECT_EQ(Visible(rig.Wire(pieces)), Visible(c.wire))
          << Visible(c.sent) << " in " << pieces.size() << " pieces";
    }
  }
}

TEST(CallerTerminalOutputTest, Cp437CallerGetsEveryByteAsSent) {
  std::string all;
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  TerminalRig rig;
  EXPECT_EQ(rig.Wire({all}), all);
}

TEST(CallerTerminalOutputTest, Utf8CallerGetsGlyphsAndControlsUnchanged) {
  TerminalRig rig(CallerCharset::kUtf8);
  EXPECT_EQ(rig.Wire({"\x1b[1;33;40m\xC9\xCD\xBB\x1b[0m\r\n"}), "\x1b[1;33;40m╔═╗\x1b[0m\r\n");
  EXPECT_EQ(rig.Wire({"\x1b[2J\xB0\x07\b \b\x7f\x0c"s + '\0'}), "\x1b[2J\x1b[H░\a\b \b\x7f\x0c"s + '\0');
  EXPECT_EQ(rig.Wire({"Caf\x82", "\xE1\xFF"}), "Café" "ß\u00A0");
}

// Sent without waiting over a line that takes a few bytes at a time, the
// caller gets exactly what one waiting send gives: characters cut in two
// and clears split across sends included.
TEST(CallerTerminalOutputTest, SendWithoutWaitingGivesTheSameBytesOnASlowLine) {
  const std::string text = "art\x1b[2J\xC9\xCD\xBB top\x1b[2J\x1b[1;33m\xB0\xB1\xB2\r\n"s + '\0' + "\x82\xE1";
  for (CallerCharset charset : {CallerCharset::kCp437, CallerCharset::kUtf8}) {
    TerminalRig whole(charset);
    const std::string expected = whole.Wire({text, text});
    for (std::size_t room : {1u, 2u, 3u, 5u, 7u}) {
      SCOPED_TRACE(room);
      TerminalRig rig(charset);
      rig.inner->slow = true;
      rig.inner->room_per_wait = room;
      for (int round = 0; round < 2; ++round) {
        std::string_view rest = text;
        while (!rest.empty() || rig.link->SendHeld()) {
          const std::size_t taken = rig.link->LinkSendSome(rest);
          ASSERT_LE(taken, rest.size());
          rest.remove_prefix(taken);
          if (taken == 0) rig.link->LinkAwaitRoom(-1, 0);
        }
      }
      EXPECT_EQ(Visible(rig.inner->TakeSent()), Visible(expected));
    }
  }
}

// The line each terminal's keys give, typed between "ab" and "c" Enter;
// with ArrowKeysToApp = 1 a cursor key ends the line with its arrow word.
TEST(CallerTerminalKeysTest, LineFromTodaysTerminals) {
  const struct {
    const char* terminal;
    const char* key;
    std::string bytes;
    const char* line;
    const char* arrow_word;  // with ArrowKeysToApp = 1; none: the same line
  } kCases[] = {
      {"xterm", "Backspace", "\x7f", "ac", nullptr},
      {"xterm", "Ctrl-H", "\b", "ac", nullptr},
      {"xterm", "Up", "\x1b[A", "abc", "UP"},
      {"xterm", "Left (application mode)", "\x1bOD", "abc", "LEFT"},
      {"xterm", "Ctrl-Right", "\x1b[1;5C", "abc", "RIGHT"},
      {"xterm", "Home", "\x1b[H", "abc", nullptr},
      {"xterm", "End (application mode)", "\x1bOF", "abc", nullptr},
      {"xterm", "Delete", "\x1b[3~", "abc", nullptr},
      {"xterm", "Insert", "\x1b[2~", "abc", nullptr},
      {"xterm", "PgDn", "\x1b[6~", "abc", nullptr},
      {"xterm", "F1", "\x1bOP", "abc", nullptr},
      {"xterm", "F5", "\x1b[15~", "abc", nullptr},
      {"xterm", "Shift-F3", "\x1b[1;2R", "abc", nullptr},
      {"xterm", "F12", "\x1b[24~", "abc", nullptr},
      {"VT220", "Delete (<X])", "\x7f", "ac", nullptr},
      {"VT220", "Down", "\x1b[B", "abc", "DOWN"},
      {"VT220", "Find", "\x1b[1~", "abc", nullptr},
      {"VT220", "Remove", "\x1b[3~", "abc", nullptr},
      {"VT220", "PF1", "\x1bOP", "abc", nullptr},
      {"VT220", "F10", "\x1b[21~", "abc", nullptr},
      {"PuTTY", "Backspace", "\x7f", "ac", nullptr},
      {"PuTTY", "Up (application mode)", "\x1bOA", "abc", "UP"},
      {"PuTTY", "Home", "\x1b[1~", "abc", nullptr},
      {"PuTTY", "End", "\x1b[4~", "abc", nullptr},
      {"PuTTY", "F1", "\x1b[11~", "abc", nullptr},
      {"PuTTY", "F1 (Linux keys)", "\x1b[[A", "abc", nullptr},
      {"PuTTY", "F5 (Linux keys)", "\x1b[[E", "abc", nullptr},
      {"SyncTERM", "Backspace", "\b", "ac", nullptr},
      {"SyncTERM", "Right", "\x1b[C", "abc", "RIGHT"},
      {"SyncTERM", "Home", "\x1b[H", "abc", nullptr},
      {"SyncTERM", "End", "\x1b[K", "abc", nullptr},
      {"SyncTERM", "Insert", "\x1b[@", "abc", nullptr},
      {"SyncTERM", "PgUp", "\x1b[V", "abc", nullptr},
      {"SyncTERM", "F1", "\x1bOP", "abc", nullptr},
      {"SyncTERM", "F5", "\x1bOt", "abc", nullptr},
  };
  for (const Integer arrows_to_app : {0, 1}) {
    for (const auto& c : kCases) {
      testing::TestDoor t;
      testing::MakeCallerWithAnHour(t.door);
      t.door.link = WrapCallerTerminal(std::move(t.door.link), &t.door.state);
      t.door.state.ArrowKeysToApp = arrows_to_app;
      const std::string typed = "ab" + c.bytes + "c\r";
      t.link->incoming.assign(typed.begin(), typed.end());
      DoorInput(t.door, {.max_length = 30, .echo_fg = 15, .echo = 1});
      const char* expected = arrows_to_app == 1 && c.arrow_word ? c.arrow_word : c.line;
      EXPECT_EQ(t.door.state.InputLine, expected)
          << c.terminal << " " << c.key << ", ArrowKeysToApp " << arrows_to_app;
    }
  }
}

// Keys, sequences and a report in one stream, however it is cut into
// reads, give the same keys and the same report.
TEST(CallerTerminalKeysTest, SequencesSplitAcrossReadsAreTakenWhole) {
  const std::string stream = "a\x1b[Ab\x7f\x1bOPc\x1b[24;80Rd\x1b[[Ae\x1b[1;5D" "Caf\xC3\xA9\r";
  for (const Integer arrows_to_app : {0, 1}) {
    const std::string keys = arrows_to_app ? "aHb\bcdeKCaf\x82\r" : "ab\bcdeCaf\x82\r";
    for (const auto& pieces : Splits(stream)) {
      TerminalRig rig(CallerCharset::kUtf8);
      rig.state.ArrowKeysToApp = arrows_to_app;
      std::string got;
      for (const std::string& piece : pieces) {
        rig.Type(piece);
        got += rig.Keys();
      }
      EXPECT_EQ(Visible(got), Visible(keys)) << pieces.size() << " pieces";
      const auto report = rig.link->TakeCursorReport();
      ASSERT_TRUE(report.has_value());
      EXPECT_EQ(report->row, 24);
      EXPECT_EQ(report->col, 80);
      EXPECT_FALSE(rig.link->TakeCursorReport().has_value()) << "a report is taken once";
    }
  }
}

// An ESC with nothing after it for the gap is the Esc key; a sequence that
// stops for that long is dropped, and what comes later is typed.
TEST(CallerTerminalKeysTest, LoneEscapeAndQuietSequenceEndByTime) {
  using std::chrono::milliseconds;
  TerminalRig rig;
  rig.Type("\x1b");
  EXPECT_EQ(rig.Keys(), "");
  rig.now += milliseconds(199);
  EXPECT_EQ(rig.Keys(), "") << "still maybe a sequence";
  rig.now += milliseconds(1);
  EXPECT_EQ(Visible(rig.Keys()), "\\e");

  rig.Type("\x1bx");
  EXPECT_EQ(Visible(rig.Keys()), "\\ex") << "ESC then a letter: both keys";

  rig.Type("\x1b[1");
  EXPECT_EQ(rig.Keys(), "");
  rig.now += milliseconds(200);
  EXPECT_EQ(rig.Keys(), "");
  rig.Type("5~");
  EXPECT_EQ(rig.Keys(), "5~") << "the broken sequence is gone; later bytes are keys";

  rig.Type("\x1b[");
  EXPECT_EQ(rig.Keys(), "");
  rig.Type("\r");
  EXPECT_EQ(rig.Keys(), "\r") << "a control byte ends a sequence and is read as a key";
  rig.Type(std::string("x\0\0y", 4));
  EXPECT_EQ(rig.Keys(), "xy") << "NUL is no key";
}

// What a UTF-8 caller types reaches the door as CP437; a character CP437
// lacks is refused with a beep; what is no UTF-8 goes without one.
TEST(CallerTerminalKeysTest, Utf8CallerTypesCp437) {
  const struct {
    std::string typed, keys;
    int beeps;
  } kCases[] = {
      {"Caf\xC3\xA9", "Caf\x82", 0},
      {"\xE2\x95\x94\xC3\x9F\xC2\xA0", "\xC9\xE1\xFF", 0},   // box corner, sharp s, no-break space
      {"1\xE2\x82\xAC" "2", "12", 1},                            // euro sign
      {"\xE2\x98\xBA\xF0\x9F\x98\x80", "", 2},                  // the smiley glyph of 0x01, an emoji
      {"\xC3(\xFF\x80z", "(z", 0},                                // broken, invalid, stray
      {"\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xC2\x85", "", 0},      // overlong, surrogate, C1 control
  };
  for (const auto& c : kCases) {
    TerminalRig rig(CallerCharset::kUtf8);
    rig.Type(c.typed);
    EXPECT_EQ(Visible(rig.Keys()), Visible(c.keys)) << Visible(c.typed);
    EXPECT_EQ(rig.inner->TakeSent(), std::string(c.beeps, '\a')) << Visible(c.typed);
  }
  TerminalRig rig(CallerCharset::kUtf8);
  rig.Type("\xC3");
  EXPECT_EQ(rig.Keys(), "");
  rig.now += std::chrono::milliseconds(200);
  rig.Type("a");
  EXPECT_EQ(rig.Keys(), "a") << "a character cut off for the gap is dropped";
}

}  // namespace
}  // namespace vestibar
