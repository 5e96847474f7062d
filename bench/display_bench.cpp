// How fast the door turns markup into bytes for both screens: one menu line,
// and the whole main menu (clear, four boxes with titles and shadows, twelve
// menu lines and the bottom line).
#include <benchmark/benchmark.h>

#include "app/quillmere.h"
#include "screen/display.h"
#include "support/fakes.h"

namespace vestibar {
namespace {

// A link that only counts, so the figures are the door's own work.
class CountingLink : public testing::FakeLink {
 public:
  void LinkSend(std::string_view bytes) override { bytes_sent += bytes.size(); }
  std::size_t bytes_sent = 0;
};

struct BenchDoor {
  BenchDoor() {
    auto counting = std::make_unique<CountingLink>();
    link = counting.get();
    t.door.link = std::move(counting);
    testing::MakeRemoteAnsiCaller(t.door);
    t.door.state.DoorName = "Quillmere";
    t.door.state.DoorVersion = "1.2";
  }
  testing::TestDoor t;
  CountingLink* link;
};

void BM_DisplayMenuLine(benchmark::State& state) {
  BenchDoor b;
  for (auto _ : state)
    Display(b.t.door, "^(^@1@^)^ View Main Board News", {.fg = 14, .row = 4, .col = 5, .markup = 1});
  state.SetBytesProcessed(static_cast<std::int64_t>(b.link->bytes_sent));
}
BENCHMARK(BM_DisplayMenuLine);

void BM_DrawMainMenu(benchmark::State& state) {
  BenchDoor b;
  const quillmere::AppConfig config{"MAIN.TXT", "SEC.TXT", "Sysop Notes", "NOTES.TXT",
                                    "Door Bulletins", "DOOR.TXT"};
  for (auto _ : state) quillmere::DrawMenu(b.t.door, config);
  state.SetBytesProcessed(static_cast<std::int64_t>(b.link->bytes_sent));
  state.counters["caller_bytes_per_screen"] =
      static_cast<double>(b.link->bytes_sent) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawMainMenu);

}  // namespace
}  // namespace vestibar
