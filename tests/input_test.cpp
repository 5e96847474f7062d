// Line input: what the caller and the sysop type, word wrap, the entry's
// limits, the sysop's keys, and the polling loop that waits between passes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/door_clock.h"
#include "base/door_error.h"
#include "door/input.h"
#include "platform/caller_terminal.h"
#include "screen/display.h"
#include "support/fakes.h"

namespace vestibar {
namespace {

using testing::FakeKeyboard;
using testing::MakeCallerWithAnHour;
using testing::TestDoor;
using testing::Visible;

// Extended keys of the local keyboard: NUL + scan code.
std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
const std::string kUp = Ext(0x48), kDown = Ext(0x50), kLeft = Ext(0x4B), kRight = Ext(0x4D);
const std::string kPgUp = Ext(0x49), kPgDn = Ext(0x51), kIns = Ext(0x52), kDel = Ext(0x53);
const std::string kHome = Ext(0x47), kF1 = Ext(0x3B), kF3 = Ext(0x3D), kF4 = Ext(0x3E);
const std::string kF7 = Ext(0x41), kF8 = Ext(0x42), kF9 = Ext(0x43);
const std::string kAltX = Ext(0x2D), kAltN = Ext(0x31);

// A keyboard that counts how often the loop looked at it: once per pass.
// A loop that stops waiting would never see the fake clock move, so a test
// that runs far beyond its script fails instead of hanging.
class CountingKeyboard : public FakeKeyboard {
 public:
  std::string ReadKey() override {
    if (++reads > 200000) throw std::runtime_error("the input loop does not wait");
    return FakeKeyboard::ReadKey();
  }
  int reads = 0;
};

// A remote ANSI caller at 10:00:05 with an hour left, on a drop-file kind
// that is never written back, so that DoorExit only shows its texts.
class InputTest : public ::testing::Test {
 protected:
  InputTest() {
    auto keyboard = std::make_unique<CountingKeyboard>();
    keyboard_ = keyboard.get();
    t.door.keyboard = std::move(keyboard);
    MakeCallerWithAnHour(t.door);
    // A line whose wait wakes when the caller goes: the loop sleeps until
    // the next moment that matters, and each test's times show it keeps them.
    t.link->wait_sees_loss = true;
    // Off a 30-second boundary, so that no test starts with a status redraw.
    t.clock->Set(10, 0, 5);
    t.clock->on_idle = [this] {
      if (!idle_steps_.empty()) {
        auto step = std::move(idle_steps_.front());
        idle_steps_.erase(idle_steps_.begin());
        step();
      }
    };
  }

  void Remote(std::string_view bytes) {
    for (unsigned char c : bytes) t.link->incoming.push_back(c);
  }
  void Keys(std::initializer_list<std::string> keys) {
    for (const std::string& k : keys) keyboard_->keys.push_back(k);
  }
  // Runs `step` at the next idle wait that has no step yet.
  void AtNextIdle(std::function<void()> step) { idle_steps_.push_back(std::move(step)); }

  std::string Input(InputOptions options) {
    DoorInput(t.door, options);
    return t.door.state.InputLine;
  }
  // Chat's entry: no limit, finishes at once when full (never), echo on.
  static InputOptions ChatLine() { return {.echo_fg = 10, .auto_return = 1}; }

  DoorState& state() { return t.door.state; }

  TestDoor t;
  CountingKeyboard* keyboard_;
  std::vector<std::function<void()>> idle_steps_;
};

TEST(KeyCodeTest, FirstBytePlus256TimesSecond) {
  TestDoor t;
  struct Case {
    std::string key;
    Integer code;
  };
  const Case cases[] = {
      {"A", 65}, {"", 0}, {Ext(0x48), 0x4800}, {Ext(0x2D), 0x2D00}, {"\x1b", 27},
      {Ext(0x85), static_cast<Integer>(-0x7B00)},  // F11: the scan code's top bit makes it negative
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCode(t.door, c.key), c.code) << Visible(c.key);
    EXPECT_EQ(t.door.state.LastKeyCode, c.code) << Visible(c.key);
  }
}

TEST_F(InputTest, SingleKeystrokeWithAutoReturn) {
  struct Case {
    const char* remote;
    const char* result;
    std::size_t left_unread;
  };
  const Case cases[] = {{"y", "y", 0}, {"\r", "", 0}, {"ab", "a", 1}, {"\x01\x1b" "b", "b", 0}};
  for (const Case& c : cases) {
    t.link->incoming.clear();
    Remote(c.remote);
    t.link->TakeSent();
    EXPECT_EQ(Input({.max_length = 1, .echo_fg = 14, .auto_return = 1}), c.result)
        << Visible(c.remote);
    EXPECT_EQ(t.link->incoming.size(), c.left_unread) << Visible(c.remote);
    const std::string sent = t.link->TakeSent();
    EXPECT_EQ(sent.substr(sent.size() - 2), "\r\n") << "the entry ends with a new line";
  }
}

TEST_F(InputTest, FullEntryBeepsAndRefusesTheNextCharacter) {
  const std::string thirty(30, 'x');
  Remote(thirty + "Z");
  AtNextIdle([&] {
    const std::string sent = t.link->TakeSent();
    EXPECT_EQ(sent.find('Z'), std::string::npos) << "the 31st character is not echoed";
    EXPECT_EQ(sent.substr(sent.size() - 5), "\x1b[0m\a") << Visible(sent.substr(sent.size() - 20));
    EXPECT_EQ(state().InputLine, thirty);
    Remote("\bq\r");
  });
  EXPECT_EQ(Input({.max_length = 30, .echo_fg = 14}), std::string(29, 'x') + "q");
}

TEST_F(InputTest, RemoteBytesThatAreNotCharacters) {
  struct Case {
    const char* remote;
    const char* result;
  };
  const Case cases[] = {
      {"a\x7f\r", "a\x7f"},                 // DEL is a character, not a backspace
      {"a\x01\x02\x1b\x0a\x7" "b\r", "ab"},  // control bytes other than BS and CR go
      {"\xe9\xff" "c\r", "c"},              // above 127 while HighAsciiOk is 0
      {"ab\b\bc\r", "c"},
      {"\b\bd\r", "d"},                     // backspace on an empty line does nothing
  };
  for (const Case& c : cases) {
    Remote(c.remote);
    EXPECT_EQ(Input({.echo_fg = 15}), c.result) << Visible(c.remote);
  }
}

TEST_F(InputTest, HighBytesRefusedFromTheKeyboardToo) {
  Keys({"\xe9", "k", "\r"});
  EXPECT_EQ(Input({.echo_fg = 15}), "k");
}

TEST_F(InputTest, ChatLineWrapsAtTheLastBlankAndJoinsExactly) {
  const std::string head = "The quick brown fox jumps over the lazy dog while the sysop watches the ";
  const std::string typed = head + "keyboards closely and the caller keeps typing";
  Remote(typed);
  AtNextIdle([&] {
    // Row 1 keeps the head up to and including its last blank; "keyboar",
    // which had reached column 79, is wiped there and starts row 2.
    EXPECT_EQ(t.door.screen.RowText(1), head + std::string(8, ' '));
    EXPECT_EQ(t.door.screen.RowText(2).substr(0, 46), "keyboards closely and the caller keeps typing ");
    EXPECT_EQ(state().CursorRow, 2);
    EXPECT_EQ(state().CursorCol, 46);
    EXPECT_NE(t.link->sent.find("\x1b[1;73f\x1b[1;32;40m       \x1b[0m\r\n\x1b[2;1f\x1b[1;32;40mkeyboar"),
              std::string::npos)
        << "the caller's copy is wiped and moved the same way";
    Remote("\r");
  });
  EXPECT_EQ(Input(ChatLine()), typed);
}

TEST_F(InputTest, UnlimitedEntryKeepsEveryCharacterOverManyWraps) {
  // 2250 characters in words of 9: no screen line holds more than 79, so
  // the entry wraps at least 28 times.
  std::string typed;
  for (int i = 0; typed.size() < 2250; ++i) typed += "w" + std::to_string(10000000 + i).substr(1) + " ";
  typed += "end";
  Remote(typed + "\r");
  EXPECT_EQ(Input(ChatLine()), typed);
}

TEST_F(InputTest, WrapWithoutBlankPilesUpInColumnEighty) {
  const std::string typed(85, 'k');
  Remote(typed + "\r");
  EXPECT_EQ(Input(ChatLine()), typed);
  EXPECT_EQ(t.door.screen.RowText(1), std::string(80, 'k'));
}

// Backspacing the first character of a wrapped line goes back to the end of
// the line above, both with the local display on and off (the door's cursor
// must follow either way, since the caller's echo is placed by it), and
// whether the entry began in column 1 or further right.
TEST_F(InputTest, BackspaceIntoThePreviousWrappedLine) {
  struct Case {
    Integer display;
    Integer entry_col;
  };
  for (const Case& c : {Case{kOn, 1}, Case{0, 1}, Case{kOn, 5}}) {
    state().DisplayOn = c.display;
    state().CursorRow = 1;
    state().CursorCol = c.entry_col;
    t.door.screen.Reset();
    // x up to column 70, a blank in 71, 9 y: the 8th y reaches column 79
    // and the y's wrap.
    const std::string xs(static_cast<std::size_t>(71 - c.entry_col), 'x');
    Remote(xs + " " + std::string(9, 'y') + std::string(9, '\b'));
    AtNextIdle([&] {
      EXPECT_EQ(state().InputLine, xs + " ") << c.display << " " << c.entry_col;
      EXPECT_EQ(state().CursorRow, 1) << c.display << " " << c.entry_col;
      EXPECT_EQ(state().CursorCol, 72) << c.display << " " << c.entry_col;
      t.link->TakeSent();
      Remote("\bz\r");
    });
    EXPECT_EQ(Input(ChatLine()), xs + "z") << c.display << " " << c.entry_col;
    const std::string sent = t.link->TakeSent();
    EXPECT_NE(sent.find("\b \b\x1b[1;71f\x1b[1;32;40mz"), std::string::npos)
        << c.display << " " << c.entry_col << ": " << Visible(sent);
  }
}

TEST_F(InputTest, TimeLimitEndsTheEntryEvenWhileTyping) {
  for (long limit : {60L, -60L}) {
    t.clock->Set(10, 0, 5);
    state().LastKeySeconds = 0;  // the clock was turned back
    std::function<void()> keep_typing = [&] {
      Remote(t.link->incoming.empty() ? "a" : "");
      Remote("\b");
      AtNextIdle(keep_typing);
    };
    Remote("abc");
    AtNextIdle(keep_typing);
    t.clock->wake_in_ms = [] { return 500LL; };  // a key twice a second
    t.link->TakeSent();
    EXPECT_EQ(Input({.time_limit = limit, .echo_fg = 15}), "-1") << limit;
    EXPECT_EQ(SecondsOfDay(t.door), 10 * 3600 + 5 + 61) << limit;
    EXPECT_EQ(t.link->TakeSent().find("\r\n"), std::string::npos) << "no new line after \"-1\"";
    idle_steps_.clear();
  }
}

// Lets the caller type `remote` and the sysop press `local` once `at`
// seconds have passed since the clock stood at `start`.
struct Timed {
  int at;
  std::string remote;
  std::string local = {};
};
// A waiting door wakes for the typing as it comes.
void TypeOnSchedule(TestDoor& t, Long start, std::vector<Timed> script) {
  auto next = std::make_shared<std::size_t>(0);
  t.clock->wake_in_ms = [&t, start, script, next]() -> long long {
    return *next < script.size() ? t.clock->MsUntil(start + script[*next].at) : -1;
  };
  t.clock->on_idle = [&t, start, script, next] {
    for (; *next < script.size() && SecondsOfDay(t.door) - start >= script[*next].at; ++*next) {
      for (unsigned char c : script[*next].remote) t.link->incoming.push_back(c);
      if (!script[*next].local.empty())
        static_cast<FakeKeyboard&>(*t.door.keyboard).keys.push_back(script[*next].local);
    }
  };
}

// With pause_keeps_text the limit counts from the entry's last key, and
// what was typed so far is the entry, finished as Enter finishes it.
TEST_F(InputTest, PauseKeepsTheTypedText) {
  const std::string head = "The quick brown fox jumps over the lazy dog while the sysop watches the ";
  struct Case {
    const char* name;
    std::vector<Timed> script;
    std::string result;
    int ends_at;  // seconds after the prompt
  };
  const InputOptions kPausing = {.time_limit = 60, .echo_fg = 15, .pause_keeps_text = true};
  const Case cases[] = {
      {"nothing typed", {}, "", 61},
      {"half a subject", {{10, "Half"}}, "Half", 71},
      {"a key now and then", {{0, "a"}, {45, "b"}, {90, "c"}, {135, "d"}}, "abcd", 196},
      {"a backspace is a key", {{0, "ab"}, {45, "\b"}}, "a", 106},
      {"wrapped lines are joined", {{5, head + "keyboards"}}, head + "keyboards", 66},
  };
  for (const Case& c : cases) {
    t.clock->Set(10, 0, 5);
    state().LastKeySeconds = 0;
    state().CursorRow = 1;
    state().CursorCol = 1;
    const Long start = SecondsOfDay(t.door);
    TypeOnSchedule(t, start, c.script);
    t.link->TakeSent();
    EXPECT_EQ(DoorInput(t.door, kPausing), InputEnd::kTimeUp) << c.name;
    EXPECT_EQ(state().InputLine, c.result) << c.name;
    EXPECT_EQ(SecondsOfDay(t.door) - start, c.ends_at) << c.name;
    EXPECT_TRUE(t.link->TakeSent().ends_with("\r\n")) << c.name << ": a new line, as Enter gives";
  }

  t.clock->on_idle = nullptr;
  t.clock->wake_in_ms = nullptr;
  Remote("Done\r");
  EXPECT_EQ(DoorInput(t.door, kPausing), InputEnd::kEntered);
  EXPECT_EQ(state().InputLine, "Done");
}

// Idleness is counted from the last byte of the caller or key of the
// sysop; a new prompt does not start it again.
TEST_F(InputTest, KeyboardTimeoutCountsFromTheLastKeyNotThePrompt) {
  struct Case {
    const char* name;
    std::vector<Timed> script;
    int timeout_at;  // seconds after the prompt
  };
  const Case cases[] = {
      {"last key 200 s before the prompt", {}, 41},
      {"a caller's letter", {{30, "x"}}, 271},
      {"a caller's backspace", {{30, "\b"}}, 271},
      {"a sysop's key", {{30, "", kHome}}, 271},
  };
  for (const Case& c : cases) {
    TestDoor fresh;
    MakeCallerWithAnHour(fresh.door);
    fresh.link->wait_sees_loss = true;
    fresh.clock->Set(10, 0, 5);
    const Long start = SecondsOfDay(fresh.door);
    fresh.door.state.LastKeySeconds = start - 200;
    TypeOnSchedule(fresh, start, c.script);
    Long shown_at = -1;
    fresh.link->on_send = [&](std::string_view bytes) {
      if (bytes.find("Keyboard timeout after 4.0 minutes . . .") != std::string_view::npos)
        shown_at = SecondsOfDay(fresh.door);
    };
    EXPECT_THROW(DoorInput(fresh.door, {.echo_fg = 15}), ProgramEnd) << c.name;
    EXPECT_EQ(shown_at - start, c.timeout_at) << c.name;
  }
}

// Starts the door (and the caller's call) at 23:59 so that the time left
// stays an hour across midnight.
void StartAtOneMinuteToMidnight(TestDoor& t) {
  t.door.state.DoorStartMinute = 23 * 60 + 59;
  t.door.state.LogonMinute = 23 * 60 + 59;
  t.clock->Set(23, 59, 0);
}

TEST_F(InputTest, TimeLimitAcrossMidnight) {
  StartAtOneMinuteToMidnight(t);
  t.clock->Set(23, 59, 50);
  EXPECT_EQ(Input({.time_limit = 30, .echo_fg = 15}), "-1");
  EXPECT_EQ(SecondsOfDay(t.door), 21);
}

TEST_F(InputTest, KeyboardTimeoutAcrossMidnight) {
  StartAtOneMinuteToMidnight(t);
  EXPECT_THROW(Input({.echo_fg = 15}), ProgramEnd);
  EXPECT_NE(t.link->sent.find("Keyboard timeout after 4.0 minutes . . ."), std::string::npos);
  EXPECT_EQ(SecondsOfDay(t.door), 3 * 60 + 1 + 3) << "241 s idle, then the 3 s pause";
}

TEST_F(InputTest, ArrowWordsFromTheCaller) {
  struct Case {
    char remote;
    const char* word;
  };
  const Case cases[] = {{'H', "UP"}, {'P', "DOWN"}, {'K', "LEFT"}, {'M', "RIGHT"}};
  for (const Case& c : cases) {
    state().ArrowKeysToApp = 1;
    Remote(std::string(1, c.remote) + "\r");
    EXPECT_EQ(Input({.echo_fg = 15}), c.word);
    t.link->incoming.clear();
    state().ArrowKeysToApp = 0;
    Remote(std::string(1, c.remote) + "\r");
    EXPECT_EQ(Input({.echo_fg = 15}), std::string(1, c.remote));
  }
}

TEST_F(InputTest, EscEndsOnlyAChat) {
  Keys({"\x1b", "x", "\r"});
  EXPECT_EQ(Input({.echo_fg = 15}), "x");

  state().ChatActive = 1;
  Remote("\x1b" "y");
  AtNextIdle([this] {
    EXPECT_EQ(state().InputLine, "y") << "the caller's ESC is no sysop key";
    Keys({"\x1b"});
  });
  t.link->TakeSent();
  EXPECT_EQ(Input(ChatLine()), "\x1b");
  EXPECT_EQ(t.link->TakeSent().find("\r\n"), std::string::npos) << "no new line after Esc";
}

TEST_F(InputTest, ExtendedLocalKeyAndRemoteCharacterInOnePass) {
  Keys({kUp});
  Remote("q\r");
  EXPECT_EQ(Input({.echo_fg = 15}), "q");
  EXPECT_EQ(state().TimeAdjust, -5) << "the sysop's key still acts";
}

TEST_F(InputTest, LocalPrintableWinsOverTheCallersInOnePass) {
  Keys({"s"});
  Remote("c\r");
  EXPECT_EQ(Input({.echo_fg = 15}), "s");
}

TEST_F(InputTest, SysopTimeAndLevelKeys) {
  struct Case {
    std::string key;
    Integer arrows_to_app;
    int time;   // change of TimeAdjust
    int level;  // change of SecurityLevel
    const char* result;
  };
  const Case cases[] = {
      {kUp, 0, -5, 0, ""},        {kDown, 0, 5, 0, ""},       {kLeft, 0, 0, -1, ""},
      {kRight, 0, 0, 1, ""},      {kPgUp, 0, 0, 0, ""},       {kPgDn, 0, 0, 0, ""},
      {kIns, 0, 0, 0, ""},        {kDel, 0, 0, 0, ""},        {kF1, 0, 0, 0, ""},
      {kUp, 1, 0, 0, "UP"},       {kDown, 1, 0, 0, "DOWN"},   {kLeft, 1, 0, 0, "LEFT"},
      {kRight, 1, 0, 0, "RIGHT"}, {kPgUp, 1, -5, 0, ""},      {kPgDn, 1, 5, 0, ""},
      {kIns, 1, 0, 1, ""},        {kDel, 1, 0, -1, ""},
  };
  for (const Case& c : cases) {
    state().ArrowKeysToApp = c.arrows_to_app;
    state().TimeAdjust = 0;
    state().SecurityLevel = 100;
    Keys({c.key, "\r"});
    EXPECT_EQ(Input({.echo_fg = 15}), c.result) << Visible(c.key) << " " << c.arrows_to_app;
    keyboard_->keys.clear();
    EXPECT_EQ(state().TimeAdjust, c.time) << Visible(c.key) << " " << c.arrows_to_app;
    EXPECT_EQ(state().SecurityLevel, 100 + c.level) << Visible(c.key) << " " << c.arrows_to_app;
  }
}

// The level keys stop at the ends of the field, as the time keys do.
TEST_F(InputTest, LevelKeysSaturate) {
  constexpr Long kMax = 2147483647;
  constexpr Long kMin = -2147483647 - 1;
  struct Case {
    std::string key;
    Integer arrows_to_app;
    Long from, to;
  };
  const Case cases[] = {
      {kRight, 0, kMax, kMax}, {kIns, 1, kMax, kMax}, {kRight, 0, kMax - 1, kMax},
      {kLeft, 0, kMin, kMin},  {kDel, 1, kMin, kMin},
  };
  for (const Case& c : cases) {
    state().ArrowKeysToApp = c.arrows_to_app;
    state().SecurityLevel = c.from;
    Keys({c.key, "\r"});
    Input({.echo_fg = 15});
    EXPECT_EQ(state().SecurityLevel, c.to) << Visible(c.key) << " from " << c.from;
  }
}

TEST_F(InputTest, TimeKeyRedrawsTheMinutesLeft) {
  state().DisplayOn = kOn;
  Keys({kUp, kUp, "\r"});
  Input({.echo_fg = 15});
  EXPECT_EQ(state().TimeLeft, 70);
  EXPECT_EQ(t.door.screen.RowText(25).substr(70, 3), " 70");
}

TEST_F(InputTest, ToggleKeysFlipAndShowTheKeyLegend) {
  state().DisplayOn = kOn;
  struct Case {
    std::string key;
    Integer DoorState::*toggle;
    int legend_col;  // where the legend shows it as Y or N
  };
  const Case cases[] = {{kF3, &DoorState::PrintToggle, 12},
                        {kF4, &DoorState::PageToggle, 24},
                        {kF7, &DoorState::AlarmToggle, 47}};
  for (const Case& c : cases) {
    state().HelpShown = 1;  // the legend already up: the toggle still redraws it
    Keys({c.key, "\r"});
    Input({.echo_fg = 15});
    EXPECT_EQ(state().*c.toggle, kOn) << Visible(c.key);
    EXPECT_EQ(state().HelpShown, 1);
    EXPECT_EQ(t.door.screen.At(25, c.legend_col).ch, 'Y') << Visible(c.key);
    Keys({c.key, "\r"});
    Input({.echo_fg = 15});
    EXPECT_EQ(state().*c.toggle, 0) << Visible(c.key);
    EXPECT_EQ(t.door.screen.At(25, c.legend_col).ch, 'N') << Visible(c.key);
  }
}

TEST_F(InputTest, HomeSwapsStatusRowsAndKeyLegend) {
  state().DisplayOn = kOn;
  Keys({kHome, "\r"});
  Input({.echo_fg = 15});
  EXPECT_EQ(state().HelpShown, 1);
  EXPECT_EQ(t.door.screen.RowText(25).substr(0, 12), "  F3=Print[N");
  Keys({kHome, "\r"});
  Input({.echo_fg = 15});
  EXPECT_EQ(state().HelpShown, 0);
  EXPECT_EQ(t.door.screen.RowText(25).substr(59, 9), "HOME=Help");
}

TEST_F(InputTest, PcBoardExitFlagKeys) {
  state().DisplayOn = kOn;
  struct Case {
    Integer drop_type;
    std::string key;
    const char* flag;
  };
  const Case cases[] = {
      {kDropPcbSys, kAltX, "X"},   {kDropPcbSys, kAltX, " "},   {kDropPcbSys, kAltN, "N"},
      {kDropPcbSys, kAltX, "X"},   {kDropUsersSys, kAltN, "N"}, {kDropUsersSys, kAltN, " "},
      {kDropDoorSys, kAltX, " "},  // not a PCBoard drop file: unchanged
  };
  for (const Case& c : cases) {
    state().DropType = c.drop_type;
    Keys({c.key, "\r"});
    Input({.echo_fg = 15});
    EXPECT_EQ(state().PcbExitFlag, c.flag) << c.drop_type << Visible(c.key);
    if (c.drop_type != kDropDoorSys) {
      EXPECT_EQ(t.door.screen.At(24, 74).ch, c.flag[0]) << "the status line shows it at once";
    }
  }
}

TEST_F(InputTest, F9TurnsTheLocalDisplayOffAndOn) {
  state().DisplayOn = kOn;
  Display(t.door, "before", {.fg = 7, .row = 5, .col = 1});
  Keys({kF9, "a"});
  AtNextIdle([this] {
    EXPECT_EQ(state().DisplayOn, 0);
    for (int row : {1, 5, 24, 25}) EXPECT_EQ(t.door.screen.RowText(row), std::string(80, ' ')) << row;
    EXPECT_EQ(t.door.screen.At(25, 80).attr, 0x07);
    EXPECT_FALSE(t.door.screen.CursorVisible());
    EXPECT_NE(t.link->sent.find("\x1b[5;1f\x1b[1;37;40ma"), std::string::npos)
        << "the caller still sees the echo";
    Keys({kF9, "b", "\r"});
  });
  EXPECT_EQ(Input({.echo_fg = 15, .prompt_row = 5, .prompt_col = 1}), "ab");
  EXPECT_EQ(state().DisplayOn, kOn);
  EXPECT_EQ(t.door.screen.WindowBottom(), LocalScreen::kTextRows);
  EXPECT_TRUE(t.door.screen.CursorVisible());
  EXPECT_EQ(t.door.screen.RowText(25).substr(59, 9), "HOME=Help");
  EXPECT_EQ(t.door.screen.At(5, 2).ch, 'b') << "output reaches the local screen again";
  EXPECT_EQ(t.door.screen.At(5, 1).ch, ' ') << "what was typed meanwhile never did";
}

TEST_F(InputTest, F8EndsTheDoorWithTheFarewell) {
  Keys({kF8});
  EXPECT_THROW(Input({.echo_fg = 15}), ProgramEnd);
  EXPECT_NE(t.link->sent.find("Thank you for using"), std::string::npos);
}

TEST_F(InputTest, WaitsAfterEveryPassThatFoundNothing) {
  // Something that is no key wakes each wait soon (telnet chatter, say).
  t.clock->wake_in_ms = [] { return 10LL; };
  for (int i = 0; i < 99; ++i) AtNextIdle([] {});
  AtNextIdle([this] { Keys({"\r"}); });
  Input({.echo_fg = 15});
  EXPECT_EQ(t.clock->idle_calls, 100);
  EXPECT_EQ(keyboard_->reads, 101) << "one pass after each wait, and the last one finished";

  // Passes that took a key do not wait.
  t.clock->idle_calls = 0;
  keyboard_->reads = 0;
  Keys({"a", "b", "c", "\r"});
  Input({.echo_fg = 15});
  EXPECT_EQ(t.clock->idle_calls, 0);
  EXPECT_EQ(keyboard_->reads, 4);
}

// NULs are no keys: the caller's terminal drops them, or the door reads
// them as "nothing" from a plain line. Either way the key behind them is
// answered without a single wait, however many come first (the terminal
// drops a few thousand per read, so more than that cross several passes).
TEST_F(InputTest, KeyBehindAFloodOfNulsIsAnsweredAtOnce) {
  const struct {
    std::size_t nuls;
    bool through_terminal;
  } cases[] = {{1000, true}, {20000, true}, {1000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nuls) + (c.through_terminal ? " NULs through the terminal" : " NULs"));
    auto line = std::make_unique<testing::FakeLink>();
    testing::FakeLink* fake = line.get();
    int word = 0;
    fake->LinkOpen(LinkParams{}, word);
    t.door.link = c.through_terminal ? WrapCallerTerminal(std::move(line), &t.door.state)
                                     : std::unique_ptr<SerialLink>(std::move(line));
    fake->incoming.assign(c.nuls, 0);
    fake->incoming.push_back('1');
    t.clock->idle_calls = 0;
    EXPECT_EQ(Input({.max_length = 1, .echo_fg = 15, .auto_return = 1}), "1");
    EXPECT_EQ(t.clock->idle_calls, 0) << "no wait, no time spent";
  }
}

// The status rows are redrawn by the first pass in the first second of
// each 30-second slot, however long the door slept before it, and by no
// other pass of that second.
TEST_F(InputTest, StatusRowsRedrawnOncePerThirtySecondSlot) {
  state().DisplayOn = kOn;
  t.clock->Set(10, 0, 50);
  state().LastKeySeconds = SecondsOfDay(t.door) - 116;  // past the re-open windows
  struct Wake {
    Long at;
    std::string clock;  // the status clock when the wait ended
  };
  std::vector<Wake> wakes;
  t.clock->on_idle = [&] {
    wakes.push_back({SecondsOfDay(t.door), t.door.screen.RowText(25).substr(74, 5)});
    t.door.screen.Put(25, 75, Cell{'Z', 0x70});  // a redraw puts the hour back
    if (wakes.size() == 4) Remote("\r");
  };
  // The second wait ends within the first second of 10:01:00, so that
  // another pass runs in it.
  t.clock->wake_in_ms = [&] { return wakes.size() == 1 ? 0LL : -1LL; };
  Input({.echo_fg = 15});
  const Long slot = 10 * 3600 + 60;
  ASSERT_EQ(wakes.size(), 4u);
  EXPECT_EQ(wakes[0].at, slot);
  EXPECT_EQ(wakes[1].at, slot);
  EXPECT_EQ(wakes[1].clock, "10:01") << "drawn by the first pass of 10:01:00";
  EXPECT_EQ(wakes[2].at, slot + 30);
  EXPECT_EQ(wakes[2].clock, "Z0:01") << "not by the second";
  EXPECT_EQ(wakes[3].at, slot + 60);
  EXPECT_EQ(wakes[3].clock, "10:01") << "drawn again in the next slot";
}

// An idle prompt sleeps from one due moment to the next: the status slots,
// the re-opens of the line at 50 and 110 s of idleness (each one sleeps
// 2 s, and the window is tried again at once), and the keyboard time-out
// at 241 s, which still comes on time.
TEST_F(InputTest, IdlePromptWakesOnlyWhenSomethingIsDue) {
  const Long start = SecondsOfDay(t.door);  // 10:00:05
  std::vector<Long> wakes;
  t.clock->on_idle = [&] { wakes.push_back(SecondsOfDay(t.door) - start); };
  Long shown_at = -1;
  t.link->on_send = [&](std::string_view bytes) {
    if (bytes.find("Keyboard timeout after 4.0 minutes") != std::string_view::npos)
      shown_at = SecondsOfDay(t.door) - start;
  };
  EXPECT_THROW(Input({.echo_fg = 15}), ProgramEnd);
  const std::vector<Long> expected = {
      25,                  // 10:00:30
      50, 52, 54,          // the first re-open window, until idle 56
      85,                  // 10:01:30
      110, 112, 114,       // the second window, until idle 116
      145, 175, 205, 235,  // 10:02:30 to 10:04:00
      241};                // the time-out
  EXPECT_EQ(wakes, expected);
  EXPECT_EQ(shown_at, 241);
}

// A line whose wait does not wake when the caller goes (a modem, where
// only carrier-detect tells) is looked at every second.
TEST_F(InputTest, LineThatCannotWakeTheWaitIsLookedAtEverySecond) {
  t.link->wait_sees_loss = false;
  const Long start = SecondsOfDay(t.door);
  t.clock->on_idle = [&] {
    if (SecondsOfDay(t.door) - start >= 12) t.link->carrier = false;
  };
  EXPECT_THROW(Input({.echo_fg = 15}), ProgramEnd);
  EXPECT_EQ(SecondsOfDay(t.door) - start, 12) << "the loss is seen within its second";
  for (int ms : t.clock->waits_ms) EXPECT_LE(ms, 1000);
}

TEST_F(InputTest, CarrierLossWithoutWatchReturnsTheLineSoFar) {
  state().CarrierWatch = 0;
  Remote("The quick brown fox jumps over the lazy dog while the sysop watches the keyboards now");
  AtNextIdle([this] { t.link->carrier = false; });
  Input(ChatLine());
  EXPECT_EQ(state().InputLine, "keyboards now") << "the wrapped head is not joined";
  EXPECT_EQ(state().Local, 1);
  EXPECT_EQ(state().CarrierDropped, 1);
  EXPECT_FALSE(t.link->open);
}

TEST_F(InputTest, CarrierEventAloneIsTakenWhenArmed) {
  state().CarrierWatch = 0;
  t.door.carrier_event_armed = false;
  t.link->event = true;
  Remote("a\r");
  EXPECT_EQ(Input({.echo_fg = 15}), "a") << "an unarmed event is not looked at";

  t.door.carrier_event_armed = true;
  Remote("b\r");
  Input({.echo_fg = 15});
  EXPECT_EQ(state().CarrierDropped, 1);
  EXPECT_EQ(state().InputLine, "");
  EXPECT_FALSE(t.link->event) << "taken";
}

TEST_F(InputTest, CarrierLossWithWatchEndsTheDoor) {
  Remote("abc");
  AtNextIdle([this] { t.link->carrier = false; });
  EXPECT_THROW(Input({.echo_fg = 15}), ProgramEnd);
  EXPECT_EQ(t.link->sent.find("Thank you"), std::string::npos) << "no farewell";
}

}  // namespace
}  // namespace vestibar
