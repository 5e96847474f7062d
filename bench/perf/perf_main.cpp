// The door's figures beside their references, measured in one run:
//
//   idle      wake-ups a second and CPU at the main menu, headless and with
//             the sysop's console, beside `cat` blocked on the same socket
//   viewer    the main news of 100,000 lines (10 MB) viewed through the menu,
//             each page prompt answered as it comes, beside `cat` of the file
//             and beside a trivial C program making the same round trips
//   typefile  TypeFile of a 10 MB file, beside `cat` of the same file
//   join      adding an entry to a 100 MB file, beside `dd` with fsync: time
//             and peak memory
//   menu      the main menu screen, beside snprintf of the same bytes
//   startup   start to the finished title screen, the terminal's answers
//             left out, beside a trivial C program writing the same bytes
//
//   vestibar_perf [--only NAME,...] [--idle-seconds S] [--rounds N] [--join-mb M]
//
// Every door figure goes through the real binary or the real seams; the
// ratios are the door's figure over the reference's.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/editor.h"
#include "app/quillmere.h"
#include "base/door.h"
#include "door/file_display.h"
#include "perf/processes.h"
#include "platform/local_terminal.h"
#include "platform/posix_link.h"
#include "support/door_process.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace perf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Options {
  std::set<std::string> only;
  double idle_seconds = 10;
  int rounds = 5;
  int join_mb = 100;
  std::string self;
};

// --- printing ------------------------------------------------------------

void Header() {
  std::printf("%-50s %12s %22s %7s  %s\n", "figure", "door", "reference", "ratio", "goal");
  std::printf("%s\n", std::string(104, '-').c_str());
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Seconds(double s) {
  if (s >= 1) return Format("%.2f s", s);
  if (s >= 1e-3) return Format("%.2f ms", s * 1e3);
  return Format("%.2f us", s * 1e6);
}

std::string Megabytes(double bytes) { return Format("%.1f MB", bytes / (1 << 20)); }

void Row(const std::string& figure, const std::string& door, const std::string& reference, double ratio,
         const std::string& goal) {
  const std::string r = std::isfinite(ratio) ? Format("%.1fx", ratio) : "-";
  std::printf("%-50s %12s %22s %7s  %s\n", figure.c_str(), door.c_str(), reference.c_str(), r.c_str(),
              goal.c_str());
  std::fflush(stdout);
}

double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// --- files and doors -----------------------------------------------------

// A temporary directory, removed with the object.
struct Scratch {
  explicit Scratch(const char* what)
      : dir((fs::temp_directory_path() / (std::string("quillm-perf-") + what + "-XXXXXX")).string()) {
    if (!mkdtemp(dir.data())) throw std::runtime_error("mkdtemp failed");
  }
  ~Scratch() { fs::remove_all(dir); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string dir;
};

// A board news file of `lines` lines of `width` bytes each, CR LF included.
void WriteNewsFile(const std::string& path, int lines, int width) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path);
  std::string line;
  for (int n = 1; n <= lines; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d  ", n);
    line = number;
    const std::string_view words = "The board news: a line of text as wide as a bulletin, and some more. ";
    while (static_cast<int>(line.size()) < width - 2) line += words[line.size() % words.size()];
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
  }
  std::fclose(out);
}

std::map<std::string, std::string> DoorEnv(const DrainedPty* console) {
  std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {"VESTIBAR_LINK", "fd:3"}};
  if (console) {
    env["VESTIBAR_CONSOLE"] = console->path();
    env["TERM"] = "xterm";
  }
  return env;
}

// A copy of the example board, removed with the object.
struct Board {
  Board() : dir(vestibar::testing::MakeBoardCopy()) {}
  ~Board() { fs::remove_all(dir); }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
  std::string dir;
};

// The real door on a board of its own, with its caller brought to the menu.
struct RunningDoor {
  RunningDoor(const std::string& board, const DrainedPty* console) {
    int fd = -1;
    pid = Spawn({QUILLM_BINARY, "QUILLM.CFG"}, board, DoorEnv(console), fd);
    caller = std::make_unique<CallerEnd>(fd);
  }
  ~RunningDoor() { Kill(pid); }
  void ToMenu() {
    const auto deadline = Clock::now() + 30s;
    if (!caller->WaitFor("to Continue", deadline)) throw std::runtime_error("no title screen");
    caller->Send("\r");
    if (!caller->WaitFor("Your Choice", deadline)) throw std::runtime_error("no main menu");
  }
  pid_t pid = -1;
  std::unique_ptr<CallerEnd> caller;
};

// --- idle ----------------------------------------------------------------

void IdleFigures(const Options& o) {
  const Board board_a, board_b;
  DrainedPty console;
  RunningDoor headless(board_a.dir, nullptr);
  RunningDoor shown(board_b.dir, &console);
  headless.ToMenu();
  shown.ToMenu();
  int cat_fd = -1;
  const pid_t cat = Spawn({"/bin/cat"}, "", {}, cat_fd, {0});
  CallerEnd cat_end(cat_fd);
  std::this_thread::sleep_for(500ms);  // past the menu's own drawing

  const pid_t pids[] = {headless.pid, shown.pid, cat};
  ProcessCounters before[3], after[3];
  for (int i = 0; i < 3; ++i) before[i] = CountersOf(pids[i]);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.idle_seconds));
  for (int i = 0; i < 3; ++i) after[i] = CountersOf(pids[i]);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const std::uint64_t menu_peak = PeakRssOf(headless.pid);
  Kill(cat);

  double wakeups[3], cpu[3];
  for (int i = 0; i < 3; ++i) {
    wakeups[i] = static_cast<double>(after[i].switches - before[i].switches) / elapsed;
    cpu[i] = 100.0 * static_cast<double>(after[i].cpu_ns - before[i].cpu_ns) / 1e9 / elapsed;
  }
  const std::string span = Format(" (%.0f s)", elapsed);
  Row("idle wake-ups at the menu, headless" + span, Format("%.1f /s", wakeups[0]),
      "cat " + Format("%.1f /s", wakeups[2]), NAN, "<= 2 /s");
  Row("idle wake-ups at the menu, console" + span, Format("%.1f /s", wakeups[1]),
      "cat " + Format("%.1f /s", wakeups[2]), NAN, "<= 2 /s");
  Row("idle CPU at the menu, headless", Format("%.3f %%", cpu[0]), "cat " + Format("%.3f %%", cpu[2]), NAN,
      "<= 0.05 %");
  Row("idle CPU at the menu, console", Format("%.3f %%", cpu[1]), "cat " + Format("%.3f %%", cpu[2]), NAN,
      "<= 0.1 %");
  Row("peak memory at the menu, headless", Megabytes(static_cast<double>(menu_peak)), "", NAN, "");
}

// --- cat into a socket ---------------------------------------------------

// The wall time of `cat FILE` into a socket whose far end is read as fast
// as it comes, until the last byte has arrived.
double CatSeconds(const std::string& file) {
  const auto size = fs::file_size(file);
  const auto start = Clock::now();
  int fd = -1;
  const pid_t cat = Spawn({"/bin/cat", file}, "", {}, fd, {1});
  CallerEnd end(fd);
  const bool all = end.WaitForBytes(size, Clock::now() + 60s);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Kill(cat);
  if (!all) throw std::runtime_error("cat did not deliver the file");
  return seconds;
}

// --- viewer --------------------------------------------------------------

// Rounds of the longer figures: each round runs the door and its reference
// one after the other, so that load from elsewhere falls on both alike.
int LongRounds(const Options& o) { return std::max(1, (o.rounds + 1) / 2); }

constexpr int kViewLines = 100000;
constexpr long kViewPages = kViewLines / 21;  // full pages, each ending in a prompt
constexpr std::string_view kPagePrompt = ") to Exit \x1b[0m";
constexpr std::string_view kLastPrompt = ") to Continue \x1b[0m";

// From the menu choice to the prompt after the file's last page, each page
// prompt answered as it comes.
double ViewOnce(CallerEnd& caller) {
  const auto start = Clock::now();
  caller.Send("1\r");
  const long prompts = caller.AnswerUntil(kPagePrompt, "\r", kLastPrompt, Clock::now() + 600s);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (prompts != kViewPages) throw std::runtime_error("the viewer asked " + std::to_string(prompts) + " times");
  return seconds;
}

// What the door sends the caller for one view, up to the last page's
// prompt, and the byte counts after each page prompt, where it waits.
void CaptureView(const std::string& board, std::string& bytes, std::vector<std::uint64_t>& splits) {
  RunningDoor door(board, nullptr);
  door.ToMenu();
  door.caller->WaitForQuiet(300ms, Clock::now() + 5s);  // the menu's last bytes are not the view's
  door.caller->Keep(true);
  ViewOnce(*door.caller);
  bytes = door.caller->kept();
  const std::size_t end = bytes.find(kLastPrompt);
  if (end == std::string::npos) throw std::runtime_error("no last prompt in the view");
  bytes.resize(end + kLastPrompt.size());
  // The reference answers nothing but the page prompts.
  if (bytes.find("\x1b[6n") != std::string::npos) throw std::runtime_error("the view asks for the cursor");
  for (std::size_t at = bytes.find(kPagePrompt); at != std::string::npos; at = bytes.find(kPagePrompt, at + 1))
    splits.push_back(at + kPagePrompt.size());
  if (static_cast<long>(splits.size()) != kViewPages) throw std::runtime_error("the view's prompts were not found");
}

// One view from view_reference, driven as the door's is; the bytes it
// sent come back in `seen` when asked for.
double ReferenceViewOnce(const std::vector<std::string>& argv, std::string* seen) {
  int fd = -1;
  const pid_t pid = Spawn(argv, "", {}, fd);
  struct Reaped {
    pid_t pid;
    ~Reaped() { Kill(pid); }
  } reaped{pid};
  CallerEnd caller(fd);
  caller.Keep(seen != nullptr);
  // Its start is not the view: the door too is waiting at its menu.
  if (!WaitAsleep(pid, Clock::now() + 30s)) throw std::runtime_error("the view reference did not start");
  const double seconds = ViewOnce(caller);
  if (seen) *seen = caller.kept();
  return seconds;
}

void ViewerFigures(const Options& o) {
  const Board board;
  const std::string news = board.dir + "/MAINNEWS.TXT";
  WriteNewsFile(news, kViewLines, 100);

  // The round-trip floor: the door's own bytes and waits, played back by a
  // program that does nothing else.
  const Scratch scratch("viewer");
  std::vector<std::string> reference_argv{VIEW_REFERENCE, scratch.dir + "/view", scratch.dir + "/splits"};
  {
    std::string bytes;
    std::vector<std::uint64_t> splits;
    CaptureView(board.dir, bytes, splits);
    vestibar::testing::WriteFile(reference_argv[1], bytes);
    vestibar::testing::WriteFile(reference_argv[2], std::string(reinterpret_cast<const char*>(splits.data()),
                                                                splits.size() * sizeof splits[0]));
    std::string seen;
    ReferenceViewOnce(reference_argv, &seen);
    if (seen != bytes) throw std::runtime_error("the view reference's bytes differ from the door's");
  }

  DrainedPty console;
  RunningDoor headless(board.dir, nullptr);
  RunningDoor shown(board.dir, &console);
  headless.ToMenu();
  shown.ToMenu();
  const auto view = [](RunningDoor& door) {
    const double seconds = ViewOnce(*door.caller);
    door.caller->Send("\r");
    if (!door.caller->WaitFor("Your Choice", Clock::now() + 30s)) throw std::runtime_error("no menu after viewing");
    return seconds;
  };
  std::vector<double> cat, reference, door_s[2];
  for (int i = 0; i < LongRounds(o); ++i) {
    cat.push_back(CatSeconds(news));
    reference.push_back(ReferenceViewOnce(reference_argv, nullptr));
    door_s[0].push_back(view(headless));
    door_s[1].push_back(view(shown));
  }
  const double cat_s = Median(cat);
  const double reference_s = Median(reference);
  for (int with_console = 0; with_console < 2; ++with_console) {
    const double seconds = Median(door_s[with_console]);
    Row(std::string("viewer, 10 MB in 100k lines, ") + (with_console ? "console" : "headless"), Seconds(seconds),
        "cat " + Seconds(cat_s), seconds / cat_s, with_console ? "<= 10x" : "<= 5x");
    Row("  the same, beside " + std::to_string(kViewPages) + " bare round trips", Seconds(seconds),
        "C program " + Seconds(reference_s), seconds / reference_s, "");
  }
}

// --- TypeFile ------------------------------------------------------------

// The caller's end of a socket, read by a thread as fast as bytes come.
class Sink {
 public:
  Sink() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) throw std::runtime_error("socketpair");
    thread_ = std::thread([this] {
      std::vector<char> buffer(1 << 18);
      for (;;) {
        const ssize_t n = read(fds_[1], buffer.data(), buffer.size());
        if (n <= 0) return;
        received_ += static_cast<std::uint64_t>(n);
        received_.notify_all();
      }
    });
  }
  ~Sink() {
    shutdown(fds_[0], SHUT_RDWR);
    thread_.join();
    close(fds_[0]);
    close(fds_[1]);
  }
  int door_end() const { return fds_[0]; }
  void WaitFor(std::uint64_t total) {
    for (std::uint64_t seen = received_.load(); seen < total; seen = received_.load()) received_.wait(seen);
  }
  std::uint64_t received() const { return received_.load(); }

 private:
  int fds_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<std::uint64_t> received_{0};
};

// A door of the test kit on a real link into `sink`, with the sysop's
// screen kept; with `console`, shown on that terminal as the door shows it.
struct TypeFileDoor {
  TypeFileDoor(Sink& sink, const DrainedPty* console) : terminal([] { return false; }) {
    vestibar::Door& door = t.door;
    if (console) {
      setenv("VESTIBAR_CONSOLE", console->path().c_str(), 1);
      setenv("TERM", "xterm", 1);
      door.console = terminal.MakeConsole();
      door.keyboard = terminal.MakeKeyboard();
      vestibar::PresentLocal(door);  // the terminal opens here
      unsetenv("VESTIBAR_CONSOLE");
    } else {
      door.console = std::make_unique<vestibar::HeadlessConsole>();
      door.keyboard = std::make_unique<vestibar::NoKeyboard>();
    }
    door.link = vestibar::MakeLink("fd:" + std::to_string(sink.door_end()), 1);
    int word = 0;
    if (!door.link->LinkOpen(vestibar::LinkParams{}, word)) throw std::runtime_error("link did not open");
    vestibar::testing::MakeCallerWithAnHour(door);  // the display ends a call whose time is up
  }
  vestibar::LocalTerminal terminal;
  vestibar::testing::TestDoor t;
};

void TypeFileFigures(const Options& o) {
  const Scratch scratch("typefile");
  const std::string& dir = scratch.dir;
  const std::string file = dir + "/raw.txt";
  WriteNewsFile(file, 100000, 100);
  const std::uint64_t size = fs::file_size(file);
  DrainedPty console;
  Sink sinks[2];
  TypeFileDoor headless(sinks[0], nullptr);
  TypeFileDoor shown(sinks[1], &console);
  TypeFileDoor* doors[2] = {&headless, &shown};
  std::uint64_t expected[2] = {0, 0};
  std::vector<double> cat, door_s[2];
  for (int i = 0; i < o.rounds; ++i) {
    cat.push_back(CatSeconds(file));
    for (int d = 0; d < 2; ++d) {
      const auto start = Clock::now();
      vestibar::TypeFile(doors[d]->t.door, file, 0);
      vestibar::PresentLocal(doors[d]->t.door);  // what the next wait would show
      expected[d] += size;
      sinks[d].WaitFor(expected[d]);
      door_s[d].push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  const double cat_s = Median(cat);
  for (int d = 0; d < 2; ++d) {
    const double door = Median(door_s[d]);
    Row(std::string("TypeFile, 10 MB, ") + (d ? "console" : "headless"), Seconds(door), "cat " + Seconds(cat_s),
        door / cat_s, d ? "<= 10x" : "<= 5x");
  }
}

// --- join ----------------------------------------------------------------

constexpr std::string_view kEntry =
    "\r\n"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\r\n"
    "06-11-2024   10:15:00             Subject: The new board hours\r\n"
    "\r\nThe board is up all night from Monday.\r\n\r\n";

int JoinOnce(const std::string& target) {
  try {
    quillmere::PrependEntry(target, kEntry);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "join failed: %s\n", e.what());
    return 1;
  }
}

void JoinFigures(const Options& o) {
  const Scratch scratch("join");
  const std::string& dir = scratch.dir;
  const std::string target = dir + "/MAINNEWS.TXT";
  const int lines = o.join_mb * 10486;  // 100 bytes a line
  WriteNewsFile(target, lines, 100);
  const double size = static_cast<double>(fs::file_size(target));
  std::vector<double> dd_s, join_s, dd_rss, join_rss;
  for (int i = 0; i < std::max(3, o.rounds); ++i) {
    const RunResult dd = RunToEnd({"/bin/dd", "if=" + target, "of=" + dir + "/copy", "bs=1M", "conv=fsync",
                                   "status=none"});
    fs::remove(dir + "/copy");
    const RunResult join = RunToEnd({o.self, "--join-once", target});
    if (dd.status != 0 || join.status != 0) throw std::runtime_error("dd or the join failed");
    dd_s.push_back(dd.seconds);
    join_s.push_back(join.seconds);
    dd_rss.push_back(static_cast<double>(dd.peak_rss));
    join_rss.push_back(static_cast<double>(join.peak_rss));
  }
  const std::string what = "add an entry to " + Megabytes(size);
  Row(what + ": time", Seconds(Median(join_s)), "dd+fsync " + Seconds(Median(dd_s)),
      Median(join_s) / Median(dd_s), "<= 2x");
  Row(what + ": peak memory", Megabytes(Median(join_rss)), "dd " + Megabytes(Median(dd_rss)), NAN, "< 16 MB");
}

// --- menu ----------------------------------------------------------------

// A link that records or only counts what it is given.
class SinkLink : public vestibar::testing::FakeLink {
 public:
  void LinkSend(std::string_view bytes) override {
    bytes_sent += bytes.size();
    if (record) pieces.emplace_back(bytes);
  }
  std::size_t bytes_sent = 0;
  bool record = false;
  std::vector<std::string> pieces;
};

// One piece of the screen as a hand-written door would make it: a format
// with the cursor position as numbers and the rest as it stands.
struct FormattedPiece {
  std::string format;
  int row = 0, col = 0;
  bool placed = false;
};

FormattedPiece FormatOf(const std::string& piece) {
  FormattedPiece f;
  std::size_t rest = 0;
  int row = 0, col = 0, used = 0;
  if (std::sscanf(piece.c_str(), "\x1b[%d;%df%n", &row, &col, &used) == 2 && used > 0) {
    f.placed = true;
    f.row = row;
    f.col = col;
    f.format = "\x1b[%d;%df";
    rest = static_cast<std::size_t>(used);
  }
  for (std::size_t i = rest; i < piece.size(); ++i) {
    if (piece[i] == '%') f.format += '%';
    f.format += piece[i];
  }
  return f;
}

// Seconds of this thread's CPU time.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The median over `batches` of the CPU time of one call of `body`, each
// batch long enough (20 ms) for the clock.
double PerCall(const std::function<void()>& body, int batches) {
  long n = 1;
  for (;;) {
    const double start = ThreadSeconds();
    for (long i = 0; i < n; ++i) body();
    if (ThreadSeconds() - start >= 0.02) break;
    n *= 2;
  }
  std::vector<double> per_call;
  for (int b = 0; b < batches; ++b) {
    const double start = ThreadSeconds();
    for (long i = 0; i < n; ++i) body();
    per_call.push_back((ThreadSeconds() - start) / static_cast<double>(n));
  }
  return Median(per_call);
}

void MenuFigures(const Options& o) {
  vestibar::testing::TestDoor t;
  auto owned = std::make_unique<SinkLink>();
  SinkLink* link = owned.get();
  t.door.link = std::move(owned);
  vestibar::testing::MakeRemoteAnsiCaller(t.door);  // the sysop's screen kept, as at a real menu
  t.door.state.DoorName = "Quillmere";
  t.door.state.DoorVersion = "1.2";
  const quillmere::AppConfig config{"MAINNEWS.TXT", "SECURITY.TXT", "Sysop Notes", "SYSNOTES.TXT",
                                    "Door Bulletins", "DOORNEWS.TXT"};
  link->record = true;
  quillmere::DrawMenu(t.door, config);
  link->record = false;
  // The screen cut where the door places its text (ESC [ row ; col f): the
  // reference formats each placement with snprintf, into one buffer, and
  // sends it in as many writes as the door did.
  std::string sent;
  for (const std::string& piece : link->pieces) sent += piece;
  const std::size_t writes = link->pieces.size();
  std::vector<FormattedPiece> formatted;
  for (std::size_t at = 0; at < sent.size();) {
    std::size_t next = sent.find("\x1b[", at + 1);
    while (next != std::string::npos) {
      int row = 0, col = 0, used = 0;
      if (std::sscanf(sent.c_str() + next, "\x1b[%d;%df%n", &row, &col, &used) == 2 && used > 0) break;
      next = sent.find("\x1b[", next + 1);
    }
    if (next == std::string::npos) next = sent.size();
    formatted.push_back(FormatOf(sent.substr(at, next - at)));
    at = next;
  }
  std::vector<char> buffer(sent.size() + 1);
  const auto make = [&] {
    std::size_t made = 0;
    for (const FormattedPiece& f : formatted) {
      char* to = buffer.data() + made;
      const std::size_t room = buffer.size() - made;
      const int n = f.placed ? std::snprintf(to, room, f.format.c_str(), f.row, f.col)
                             : std::snprintf(to, room, f.format.c_str());
      made += static_cast<std::size_t>(n);
    }
    return made;
  };
  // The reference makes exactly the door's bytes.
  if (make() != sent.size() || std::string_view(buffer.data(), sent.size()) != sent)
    throw std::runtime_error("the snprintf reference does not make the menu's bytes");

  const auto reference = [&] {
    const std::size_t made = make();
    for (std::size_t i = 0; i < writes; ++i) {
      const std::size_t from = made * i / writes, to = made * (i + 1) / writes;
      link->LinkSend(std::string_view(buffer.data() + from, to - from));
    }
  };
  const auto door = [&] { quillmere::DrawMenu(t.door, config); };
  std::vector<double> door_s, ref_s;
  for (int i = 0; i < std::max(3, o.rounds); ++i) {
    door_s.push_back(PerCall(door, 3));
    ref_s.push_back(PerCall(reference, 3));
  }
  Row("main menu screen (" + std::to_string(sent.size()) + " bytes, " + std::to_string(formatted.size()) +
          " places, " + std::to_string(writes) + (writes == 1 ? " write)" : " writes)"),
      Seconds(Median(door_s)), "snprintf " + Seconds(Median(ref_s)), Median(door_s) / Median(ref_s), "<= 5x");
}

// --- start-up ------------------------------------------------------------

// One start of `argv` up to `total` bytes on the caller's line: the wall
// time without the terminal's answers, and the CPU time the program had
// used when the last byte arrived. The bytes come back in `seen`.
struct StartTimes {
  double wall = 0;
  double cpu = 0;
};

StartTimes StartOnce(const std::vector<std::string>& argv, const std::string& dir,
                     const std::map<std::string, std::string>& env, std::uint64_t total, std::string& seen) {
  const auto start = Clock::now();
  int fd = -1;
  const pid_t pid = Spawn(argv, dir, env, fd);
  CallerEnd caller(fd);
  caller.Keep(true);
  const bool all = caller.WaitForBytes(total, Clock::now() + 30s);
  const auto end = Clock::now();
  StartTimes times;
  times.cpu = CpuSecondsOf(pid);
  Kill(pid);
  if (!all) throw std::runtime_error("no title screen from " + argv[0]);
  seen = caller.kept();
  times.wall = std::chrono::duration<double>(end - start - caller.answer_wait()).count();
  return times;
}

void StartupFigures(const Options& o) {
  const Board board_copy;
  const std::string& board = board_copy.dir;
  const std::map<std::string, std::string> env = DoorEnv(nullptr);
  // What the door sends up to its title screen's prompt, and where it asks.
  std::string bytes;
  std::vector<std::uint64_t> questions;
  {
    int fd = -1;
    const pid_t pid = Spawn({QUILLM_BINARY, "QUILLM.CFG"}, board, env, fd);
    CallerEnd caller(fd);
    caller.Keep(true);
    if (!caller.WaitFor("to Continue", Clock::now() + 30s)) throw std::runtime_error("no title screen");
    caller.WaitForQuiet(300ms, Clock::now() + 5s);
    Kill(pid);
    bytes = caller.kept();
    questions = caller.questions_at();
  }
  const Scratch scratch("startup");
  const std::string& dir = scratch.dir;
  std::vector<std::string> reference_argv{TITLE_REFERENCE};
  std::uint64_t from = 0;
  questions.push_back(bytes.size());
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const std::string piece = dir + "/piece" + std::to_string(i);
    vestibar::testing::WriteFile(piece, bytes.substr(from, questions[i] - from));
    reference_argv.push_back(piece);
    from = questions[i];
  }

  std::vector<double> door_wall, door_cpu, ref_wall, ref_cpu;
  std::string seen;
  for (int i = 0; i < std::max(10, 4 * o.rounds); ++i) {
    const StartTimes door = StartOnce({QUILLM_BINARY, "QUILLM.CFG"}, board, env, bytes.size(), seen);
    if (seen != bytes) throw std::runtime_error("the door's start-up bytes differ between runs");
    const StartTimes ref = StartOnce(reference_argv, dir, {}, bytes.size(), seen);
    if (seen != bytes) throw std::runtime_error("the reference's bytes differ from the door's");
    door_wall.push_back(door.wall);
    door_cpu.push_back(door.cpu);
    ref_wall.push_back(ref.wall);
    ref_cpu.push_back(ref.cpu);
  }
  const std::string what = "start-up to the title screen (" + std::to_string(bytes.size()) + " bytes)";
  Row(what + ", wall", Seconds(Median(door_wall)), "C program " + Seconds(Median(ref_wall)),
      Median(door_wall) / Median(ref_wall), "<= 1.5x");
  Row(what + ", CPU", Seconds(Median(door_cpu)), "C program " + Seconds(Median(ref_cpu)),
      Median(door_cpu) / Median(ref_cpu), "<= 1.5x");
}

int Main(int argc, char** argv) {
  Options o;
  o.self = fs::canonical("/proc/self/exe").string();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--join-once" && has_value) return JoinOnce(argv[++i]);
    if (arg == "--only" && has_value) {
      std::stringstream names(argv[++i]);
      for (std::string name; std::getline(names, name, ',');) o.only.insert(name);
    } else if (arg == "--idle-seconds" && has_value) {
      o.idle_seconds = std::atof(argv[++i]);
    } else if (arg == "--rounds" && has_value) {
      o.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--join-mb" && has_value) {
      o.join_mb = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--only idle,viewer,typefile,join,menu,startup] [--idle-seconds S] "
                   "[--rounds N] [--join-mb M]\n",
                   argv[0]);
      return 2;
    }
  }
  const struct {
    const char* name;
    void (*run)(const Options&);
  } figures[] = {{"idle", IdleFigures},     {"viewer", ViewerFigures}, {"typefile", TypeFileFigures},
                 {"join", JoinFigures},     {"menu", MenuFigures},     {"startup", StartupFigures}};
  Header();
  int failed = 0;
  for (const auto& f : figures) {
    if (!o.only.empty() && !o.only.count(f.name)) continue;
    try {
      f.run(o);
    } catch (const std::exception& e) {
      std::printf("%-50s failed: %s\n", f.name, e.what());
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace perf

int main(int argc, char** argv) { return perf::Main(argc, argv); }
