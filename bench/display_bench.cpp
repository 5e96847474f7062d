// How fast the door turns markup into bytes for both screens: one menu line,
// and the whole main menu (clear, four boxes with titles and shadows, twelve
// menu lines and the bottom line).
#include <benchmark/benchmark.h>

#include "screen/boxit.h"
#include "screen/clearing.h"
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

void DrawMainMenu(Door& door) {
  DoorCls(door, 7);
  const struct {
    int top, left, bottom, right;
    const char* title;
  } boxes[] = {{2, 3, 9, 37, "Main Board News"}, {2, 42, 9, 76, "Security Screens"},
               {12, 3, 19, 37, "Sysop Notes"}, {12, 42, 19, 76, "Door Bulletins"}};
  for (const auto& b : boxes)
    BoxIt(door, {.top = b.top, .left = b.left, .bottom = b.bottom, .right = b.right, .style = 2,
                 .border_fg = 12, .border_bg = 15, .fill_fg = 4, .fill_bg = 15, .fill_char = ' ',
                 .shadow = 1, .title = b.title, .title_fg = 14, .title_bg = 4});
  const struct {
    int row, col;
    const char* text;
  } lines[] = {{4, 5, "^(^@1@^)^ View Main Board News"},
               {5, 5, "^(^@2@^)^ Add to the Main Board News"},
               {6, 5, "^(^@3@^)^ Delete the Main Board News"},
               {4, 44, "^(^@4@^)^ View a Security screen"},
               {5, 44, "^(^@5@^)^ Add to a Security screen"},
               {6, 44, "^(^@6@^)^ Delete a Security screen"},
               {14, 5, "^(^@A@^)^ View Sysop Notes"},
               {15, 5, "^(^@B@^)^ Add to Sysop Notes"},
               {16, 5, "^(^@C@^)^ Delete Sysop Notes"},
               {14, 44, "^(^@D@^)^ View Door Bulletins"},
               {15, 44, "^(^@E@^)^ Add to Door Bulletins"},
               {16, 44, "^(^@F@^)^ Delete Door Bulletins"}};
  for (const auto& l : lines) Display(door, l.text, {.fg = 14, .row = l.row, .col = l.col, .markup = 1});
  Display(door, door.state.DoorName, {.fg = 14, .bg = 7, .row = 22, .col = 5});
  Display(door, door.state.DoorVersion, {.fg = 14, .bg = 7, .row = 22, .col = 20});
}

void BM_DisplayMenuLine(benchmark::State& state) {
  BenchDoor b;
  for (auto _ : state)
    Display(b.t.door, "^(^@1@^)^ View Main Board News", {.fg = 14, .row = 4, .col = 5, .markup = 1});
  state.SetBytesProcessed(static_cast<std::int64_t>(b.link->bytes_sent));
}
BENCHMARK(BM_DisplayMenuLine);

void BM_DrawMainMenu(benchmark::State& state) {
  BenchDoor b;
  for (auto _ : state) DrawMainMenu(b.t.door);
  state.SetBytesProcessed(static_cast<std::int64_t>(b.link->bytes_sent));
  state.counters["caller_bytes_per_screen"] =
      static_cast<double>(b.link->bytes_sent) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawMainMenu);

}  // namespace
}  // namespace vestibar
