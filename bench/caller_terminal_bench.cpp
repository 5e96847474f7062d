// What the caller's terminal costs: the start from the probe's answer to
// the finished title screen on the real clock (no fixed wait is left in
// it), and the main menu for a CP437 and a UTF-8 caller.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "app/quillmere.h"
#include "base/door_clock.h"
#include "door/vestib.h"
#include "platform/caller_terminal.h"
#include "platform/system_clock.h"
#include "support/fakes.h"

namespace vestibar {
namespace {

// The far end of the line: counts what it is sent and answers as a
// terminal of the given kind at once: a cursor report for each question
// (column 2 after the UTF-8 measuring character on a UTF-8 terminal,
// column 3 on a CP437 one) and Enter at the title screen's prompt.
class AnsweringLink : public testing::FakeLink {
 public:
  explicit AnsweringLink(bool utf8) : utf8_(utf8) {}
  void LinkSend(std::string_view bytes) override {
    bytes_sent += bytes.size();
    if (bytes.ends_with("\x1b[6n")) {
      const bool measuring = bytes.starts_with("\r\xC3\xA9");
      Answer(measuring ? (utf8_ ? "\x1b[5;2R" : "\x1b[5;3R") : "\x1b[5;1R");
    } else if (bytes.find("to Continue") != std::string_view::npos) {
      Answer("\r");
    }
  }
  std::size_t bytes_sent = 0;

 private:
  void Answer(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
  bool utf8_;
};

// A remote caller behind the caller's terminal; `utf8` picks the kind of
// terminal at the far end.
struct TerminalDoor {
  explicit TerminalDoor(bool utf8) {
    auto answering = std::make_unique<AnsweringLink>(utf8);
    link = answering.get();
    int word = 0;
    answering->LinkOpen(LinkParams{}, word);
    t.door.link = WrapCallerTerminal(std::move(answering), &t.door.state);
    testing::MakeRemoteAnsiCaller(t.door);
    DoorState& s = t.door.state;
    s.DoorName = "Quillmere";
    s.DoorVersion = "1.2";
    s.DisplayOn = 0;
  }
  // The real clock, and a caller with ten hours from now.
  void OnTheRealClock() {
    t.door.clock = std::make_unique<SystemClock>();
    t.clock = nullptr;
    DoorState& s = t.door.state;
    s.TimeAllowed = 600;
    s.TimeLeft = 600;
    s.DoorStartMinute = MinuteOfDay(t.door);
    s.LogonMinute = s.DoorStartMinute;
    s.IdleSeconds = 240;
  }
  testing::TestDoor t;
  AnsweringLink* link;
};

// DetectAnsi (the questions answered at once) and the title screen up to
// its Enter, for a CP437 (0) and a UTF-8 (1) terminal.
void BM_ProbeAnswerToTitleScreen(benchmark::State& state) {
  const bool utf8 = state.range(0) == 1;
  ::setenv("VESTIBAR_CHARSET", "auto", 1);
  TerminalDoor b(utf8);
  b.OnTheRealClock();
  for (auto _ : state) {
    b.t.door.state.AnsiOk = 0;
    DetectAnsi(b.t.door);
    quillmere::TitleScreen(b.t.door);
  }
  if (b.t.door.state.AnsiOk != kOn) state.SkipWithError("the probe's answer was not taken");
  if ((b.t.door.state.HighAsciiOk == 1) != utf8) state.SkipWithError("the character set was not found");
  state.counters["caller_bytes_per_start"] =
      static_cast<double>(b.link->bytes_sent) / static_cast<double>(state.iterations());
  state.SetLabel(utf8 ? "UTF-8 terminal" : "CP437 terminal");
}
BENCHMARK(BM_ProbeAnswerToTitleScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole main menu through the caller's terminal, CP437 (0) or UTF-8 (1).
void BM_MainMenuThroughTerminal(benchmark::State& state) {
  const bool utf8 = state.range(0) == 1;
  TerminalDoor b(utf8);
  b.t.door.link->SetCallerCharset(utf8 ? CallerCharset::kUtf8 : CallerCharset::kCp437);
  const quillmere::AppConfig config{"MAIN.TXT", "SEC.TXT", "Sysop Notes", "NOTES.TXT",
                                    "Door Bulletins", "DOOR.TXT"};
  for (auto _ : state) quillmere::DrawMenu(b.t.door, config);
  state.SetBytesProcessed(static_cast<std::int64_t>(b.link->bytes_sent));
  state.counters["caller_bytes_per_screen"] =
      static_cast<double>(b.link->bytes_sent) / static_cast<double>(state.iterations());
  state.SetLabel(utf8 ? "UTF-8 caller" : "CP437 caller");
}
BENCHMARK(BM_MainMenuThroughTerminal)->Arg(0)->Arg(1);

}  // namespace
}  // namespace vestibar
