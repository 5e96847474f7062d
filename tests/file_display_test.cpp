// File display: paging with the continue-or-exit prompt, ANSI animations
// sent whole, the sysop-only mode, raw pieces with the abort keys, the
// top-ten list and ANSI music. The caller's bytes are checked send by send
// where the unit of sending matters; the sysop's screen where the text must
// show.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/door_error.h"
#include "door/board_file.h"
#include "door/file_display.h"
#include "platform/posix_link.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::FakeLink;
using testing::MakeCallerWithAnHour;
using testing::ReadFile;
using testing::ScopedChdir;
using testing::TempDir;
using testing::TestDoor;
using testing::Visible;
using testing::WriteFile;

// The clear screen of DoorCls(0) as an ANSI caller receives it.
const std::string kCls = "\x1b[1;37;40m\x1b[2J";
// The empty Display in 15 on 0 at row 1, column 1 that homes the cursor.
const std::string kHome = "\x1b[1;1f\x1b[1;37;40m\x1b[0m";

// "Line 01" ... "Line 50": text that is easy to find on either side.
std::string LineText(int n) { return std::string("Line ") + (n < 10 ? "0" : "") + std::to_string(n); }

// The lines first..last of a file, each ended by `end`.
std::string NumberedLines(int first, int last, const std::string& end) {
  std::string text;
  for (int n = first; n <= last; ++n) text += LineText(n) + end;
  return text;
}

// The lines first..last as the caller receives them from ShowFile.
std::string AsSent(int first, int last) {
  return NumberedLines(first, last, std::string("\0\r\n", 3));
}

// What the caller and the sysop had when the door stopped to wait.
struct Stop {
  std::string caller;             // bytes sent since the previous stop
  std::vector<std::string> rows;  // rows 1-23 of the sysop's screen
  int window_bottom = 0;
};

// A remote ANSI caller with an hour left, in a scratch directory. Each time
// the door waits for a key, the next of `answers` is typed and a Stop is
// noted; waiting with no answer left fails the test instead of hanging.
// Every send is also kept on its own in `sends`.
struct Rig {
  Rig() : cd(dir.path()) {
    MakeCallerWithAnHour(t.door);
    t.clock->Set(10, 0, 5);
    t.door.state.DoorFileName = "QUILLM  ";
    t.link->on_send = [this](std::string_view bytes) {
      sends.emplace_back(bytes);
      if (on_send) on_send();
    };
    t.clock->on_idle = [this] {
      if (answers.empty()) throw std::runtime_error("the door waits for a key no test gave");
      Stop stop{t.link->TakeSent(), {}, t.door.screen.WindowBottom()};
      for (int row = 1; row <= 23; ++row) stop.rows.push_back(Trimmed(t.door.screen.RowText(row)));
      stops.push_back(stop);
      for (char c : answers.front()) t.link->incoming.push_back(static_cast<unsigned char>(c));
      answers.pop_front();
    };
  }
  static std::string Trimmed(std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
  }
  // Everything sent so far, stops included.
  std::string AllSent() const {
    std::string all;
    for (const std::string& s : sends) all += s;
    return all;
  }

  TempDir dir;
  ScopedChdir cd;
  TestDoor t;
  std::deque<std::string> answers;
  std::vector<Stop> stops;
  std::vector<std::string> sends;
  std::function<void()> on_send;
};

// The row (1-23) that shows `text` exactly, 0 when none does.
int RowShowing(const Stop& stop, const std::string& text) {
  for (std::size_t i = 0; i < stop.rows.size(); ++i)
    if (stop.rows[i] == text) return static_cast<int>(i) + 1;
  return 0;
}

// Expects lines first..last on consecutive rows and no line outside them.
void ExpectPageShows(const Stop& stop, int first, int last) {
  const int top = RowShowing(stop, LineText(first));
  ASSERT_NE(top, 0) << LineText(first) << " is not on the sysop's screen";
  for (int n = first; n <= last; ++n) EXPECT_EQ(RowShowing(stop, LineText(n)), top + n - first);
  EXPECT_EQ(RowShowing(stop, LineText(first - 1)), 0);
  EXPECT_EQ(RowShowing(stop, LineText(last + 1)), 0);
}

TEST(ShowFileTest, FiftyLinesPageByPageWithEveryLineEnd) {
  std::string first_caller_stream;
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(Visible(end));
    Rig rig;
    WriteFile(rig.dir.Path("news.txt"), NumberedLines(1, 50, end));
    rig.answers = {"\r", "E", "\r"};
    ShowFile(rig.t.door, "news.txt", 1, 1);
    ASSERT_EQ(rig.stops.size(), 3u) << "two page prompts and PressEnter";

    // Page 1: cleared, lines 1-21, then the prompt on row 23.
    const Stop& page1 = rig.stops[0];
    EXPECT_EQ(Visible(page1.caller.substr(0, kCls.size() + AsSent(1, 21).size())),
              Visible(kCls + AsSent(1, 21)));
    EXPECT_NE(page1.caller.find(") to Exit "), std::string::npos);
    EXPECT_EQ(page1.caller.find(LineText(22)), std::string::npos);
    ExpectPageShows(page1, 1, 21);
    EXPECT_EQ(page1.rows[22], std::string(18, ' ') + " Press (ENTER) to Continue or (E) to Exit");

    // Enter: cleared again, lines 22-42.
    const Stop& page2 = rig.stops[1];
    const std::size_t cls = page2.caller.find(kCls);
    ASSERT_NE(cls, std::string::npos);
    EXPECT_EQ(Visible(page2.caller.substr(cls, kCls.size() + AsSent(22, 42).size())),
              Visible(kCls + AsSent(22, 42)));
    EXPECT_EQ(page2.caller.find(LineText(43)), std::string::npos);
    ExpectPageShows(page2, 22, 42);

    // E: no more lines; PressEnter follows (pause flag 1).
    const Stop& pause = rig.stops[2];
    EXPECT_EQ(pause.caller.find("Line"), std::string::npos);
    EXPECT_NE(pause.caller.find(") to Continue \x1b[0m"), std::string::npos) << Visible(pause.caller);
    EXPECT_EQ(pause.caller.find(") to Exit "), std::string::npos);
    EXPECT_EQ(rig.AllSent().find(LineText(43)), std::string::npos);

    // LF alone and CR alone end lines exactly as CR LF does.
    if (first_caller_stream.empty()) first_caller_stream = rig.AllSent();
    EXPECT_EQ(Visible(rig.AllSent()), Visible(first_caller_stream));
  }
}

// The lines go unchanged, each with a NUL and the line end, and a page's
// lines go to the line in one send rather than one send a line.
TEST(ShowFileTest, EachLineIsSentUnchangedWithNulAndCrLfAPageInOneSend) {
  Rig rig;
  // Markup characters and a colour sequence in file text are not the door's.
  const std::vector<std::string> lines = {"^(^@1@^)^ View", "", "100% {done} *~x~", "\x1b[1;32mgreen"};
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  WriteFile(rig.dir.Path("bulletin.txt"), file);

  ShowFile(rig.t.door, "  BULLETIN.TXT ", 0, 3);  // padded and in the other case

  std::string page;
  for (const std::string& line : lines) page += line + std::string("\0\r\n", 3);
  ASSERT_EQ(rig.sends.size(), 2u);
  EXPECT_EQ(Visible(rig.sends[0]), Visible(kHome));
  EXPECT_EQ(Visible(rig.sends[1]), Visible(page));
  EXPECT_TRUE(rig.stops.empty());

  const LocalScreen& screen = rig.t.door.screen;
  EXPECT_EQ(Rig::Trimmed(screen.RowText(1)), "^(^@1@^)^ View");
  EXPECT_EQ(screen.At(1, 1).attr, 0x0F);
  EXPECT_EQ(Rig::Trimmed(screen.RowText(3)), "100% {done} *~x~");
  EXPECT_EQ(Rig::Trimmed(screen.RowText(4)), "green");
  EXPECT_EQ(screen.At(4, 1).attr, 0x0A) << "the file's own colour reaches the sysop's screen";
  EXPECT_EQ(rig.t.door.state.CursorRow, 5);
}

TEST(ShowFileTest, CursorMovingFileIsSentWholeWithoutPrompts) {
  for (const std::string code : {"[A", "[b", "[C", "[d", "[s", "[S"}) {
    SCOPED_TRACE(code);
    Rig rig;
    // Thirty lines, the movement only on line 25: past the first page.
    std::string joined, file;
    for (int n = 1; n <= 30; ++n) {
      const std::string line = n == 25 ? "\x1b" + code + "*" : LineText(n);
      joined += line;
      file += line + "\r\n";
    }
    WriteFile(rig.dir.Path("anim.ans"), file);
    ShowFile(rig.t.door, "anim.ans", 0, 3);
    EXPECT_TRUE(rig.stops.empty()) << "no page prompt";
    ASSERT_EQ(rig.sends.size(), 2u);
    EXPECT_EQ(Visible(rig.sends[0]), Visible(kHome));
    EXPECT_EQ(Visible(rig.sends[1]), Visible(joined + std::string(1, '\0')));
    EXPECT_EQ(rig.t.door.state.CursorRow, 30);
  }
}

TEST(ShowFileTest, OtherEscapeSequencesArePaged) {
  for (const std::string line : {"\x1b[2J", "\x1b[H", "[s", "\x1bs", "\x1b[1;1H"}) {
    SCOPED_TRACE(Visible(line));
    Rig rig;
    WriteFile(rig.dir.Path("art.ans"), line + "\r\n" + NumberedLines(2, 30, "\r\n"));
    rig.answers = {"e"};
    ShowFile(rig.t.door, "art.ans", 0, 3);
    ASSERT_EQ(rig.stops.size(), 1u) << "a page prompt";
    const std::string first = line + std::string("\0\r\n", 3);
    EXPECT_EQ(rig.AllSent().substr(kHome.size(), first.size()), first);
  }
}

// A board file from DOS ends at its Ctrl-Z; an ANSI picture keeps its SAUCE
// record after one. Neither the mark nor what follows is text to show.
TEST(ShowFileTest, EndsAtTheDosEndOfFileMark) {
  const std::string sauce = std::string("\x1a") + "SAUCE00Old picture\r\nmore\r\n";
  const struct {
    const char* what;
    std::string file;
    std::string sent;
  } cases[] = {
      {"plain lines", "News\r\nMore\r\n" + sauce,
       kHome + "News" + std::string("\0\r\n", 3) + "More" + std::string("\0\r\n", 3)},
      {"mark inside a line", "News" + sauce, kHome + "News" + std::string("\0\r\n", 3)},
      {"animation", "\x1b[A*\r\nOn\r\n" + sauce, kHome + "\x1b[A*On" + std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    WriteFile(rig.dir.Path("news.txt"), c.file);
    ShowFile(rig.t.door, "news.txt", 0, 3);
    EXPECT_EQ(Visible(rig.AllSent()), Visible(c.sent));
  }
}

TEST(ShowFileTest, ModeTwoShowsTheFileOnTheSysopsScreenOnly) {
  Rig rig;
  WriteFile(rig.dir.Path("notes.txt"), NumberedLines(1, 30, "\r\n"));
  rig.answers = {"\r", "\r"};
  ShowFile(rig.t.door, "notes.txt", 1, 2);
  ASSERT_EQ(rig.stops.size(), 2u);

  // From the top left, one line a row, nothing of it to the caller.
  for (int n = 1; n <= 21; ++n) EXPECT_EQ(rig.stops[0].rows[n - 1], LineText(n));
  for (int n = 22; n <= 30; ++n) EXPECT_EQ(rig.stops[1].rows[n - 22], LineText(n));
  EXPECT_EQ(rig.sends.front(), kHome);
  const std::string all = rig.AllSent();
  EXPECT_EQ(all.find("Line"), std::string::npos) << Visible(all);
  // The page prompt, the clear after it and PressEnter still reach both sides.
  EXPECT_NE(rig.stops[0].caller.find(") to Exit "), std::string::npos);
  EXPECT_NE(rig.stops[1].caller.find(kCls), std::string::npos);
  EXPECT_NE(rig.stops[1].caller.find(") to Continue \x1b[0m"), std::string::npos);
}

// A name that is missing, or that is there but no regular file (a FIFO
// would hang the open, a device never ends), is not found.
TEST(FileDisplayTest, MissingOrNoRegularFileIsReportedOnBothSides) {
  const struct {
    const char* name;
    std::function<void(Door&)> show;
  } shows[] = {{"ShowFile", [](Door& d) { ShowFile(d, " gone.txt ", 1, 1); }},
               {"TypeFile", [](Door& d) { TypeFile(d, " gone.txt ", 1); }}};
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } files[] = {
      {"missing", [](const std::string&) {}},
      {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"link to /dev/zero", [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
      {"directory", [](const std::string& path) { std::filesystem::create_directory(path); }},
  };
  for (const auto& show : shows) {
    for (const auto& file : files) {
      SCOPED_TRACE(std::string(show.name) + ", " + file.what);
      Rig rig;
      file.make(rig.dir.Path("gone.txt"));
      show.show(rig.t.door);
      // One line down, centred in bright red with a beep, a line end; no
      // prompt even with the pause flag.
      EXPECT_EQ(Visible(rig.t.link->sent),
                Visible("\r\n\x1b[2;32f\x1b[1;31;40mFile not found!\x1b[0m\a\r\n"));
      EXPECT_EQ(rig.t.clock->slept, 2);
      EXPECT_TRUE(rig.stops.empty());
    }
  }
}

// Text that is no line: `size` bytes of letters without a line end.
std::string Letters(std::size_t size) {
  std::string text(size, 'a');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// A line longer than the reader's piece is shown piece by piece, so that no
// line is ever held whole; its end comes once, after the last piece.
TEST(ShowFileTest, LongLineIsShownInPiecesAndCountsAsOneLine) {
  constexpr std::size_t kPiece = BoardFile::kPieceBytes;
  Rig rig;
  const std::string long_line = Letters(3 * kPiece + kPiece / 2);
  WriteFile(rig.dir.Path("news.txt"), long_line + "\r\nEnd\r\n");
  ShowFile(rig.t.door, "news.txt", 0, 3);
  const std::string end(std::string("\0\r\n", 3));
  EXPECT_EQ(rig.AllSent(), kHome + long_line + end + "End" + end);
  std::size_t largest = 0;
  for (const std::string& send : rig.sends) largest = std::max(largest, send.size());
  EXPECT_LE(largest, kPiece + end.size());
  EXPECT_GE(rig.sends.size(), 1u + 4) << "home, then the long line in at least four sends";
  EXPECT_EQ(rig.t.door.state.CursorRow, 3) << "two lines";
}

// A cursor movement split across two pieces of a long line still makes the
// file an animation.
TEST(ShowFileTest, CursorMovementAcrossPiecesIsAnAnimation) {
  constexpr std::size_t kPiece = BoardFile::kPieceBytes;
  for (std::size_t before : {kPiece - 1, kPiece - 2}) {
    SCOPED_TRACE(before);
    Rig rig;
    const std::string line = Letters(before) + "\x1b[A" + Letters(100);
    WriteFile(rig.dir.Path("anim.ans"), line + "\r\nNext\r\n");
    ShowFile(rig.t.door, "anim.ans", 0, 3);
    EXPECT_EQ(rig.AllSent(), kHome + line + "Next" + std::string(1, '\0'));
    EXPECT_EQ(rig.t.door.state.CursorRow, 2);
  }
}

// However long the file, a caller who hangs up or runs out of time ends the
// door at the next piece: the rest is never sent.
TEST(FileDisplayTest, HangUpOrTimeUpEndsALongFile) {
  const struct {
    const char* what;
    std::function<void(Door&)> show;
    std::size_t after_sends;  // the event comes with this send
    bool hang_up;             // else the caller's hour runs out
  } cases[] = {
      {"ShowFile, hang-up while it looks the file over", [](Door& d) { ShowFile(d, "big.txt", 1, 1); }, 1, true},
      {"ShowFile, hang-up while it sends", [](Door& d) { ShowFile(d, "big.txt", 1, 1); }, 3, true},
      {"ShowFile, time up while it sends", [](Door& d) { ShowFile(d, "big.txt", 1, 1); }, 3, false},
      {"TypeFile, hang-up", [](Door& d) { TypeFile(d, "big.txt", 1); }, 2, true},
      {"TypeFile, time up", [](Door& d) { TypeFile(d, "big.txt", 1); }, 2, false},
  };
  const std::string big = Letters(1 << 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    WriteFile(rig.dir.Path("big.txt"), big);
    rig.on_send = [&] {
      if (rig.sends.size() != c.after_sends) return;
      if (c.hang_up) rig.t.link->carrier = false;
      else rig.t.clock->Advance(3600);
    };
    EXPECT_THROW(c.show(rig.t.door), ProgramEnd);
    const std::string all = rig.AllSent();
    EXPECT_LT(all.size(), big.size() / 2);
    EXPECT_EQ(all.find("Sorry, but your time has expired!") != std::string::npos, !c.hang_up);
    EXPECT_EQ(rig.t.door.screen.WindowBottom(), 23);
  }
}

// A file removed, cut short or grown while it is shown is the file that was
// opened, as far as its bytes go: no run-time error, and the display ends
// as usual. A file of this size is read once, when it is looked over, so
// what is cut off later is still shown.
TEST(ShowFileTest, FileChangedUnderTheViewerIsShownAsFarAsItGoes) {
  // 30 lines of 10 000 bytes: more than the reader holds at once.
  std::string file;
  for (int n = 1; n <= 30; ++n) file += LineText(n) + std::string(10000, '.') + "\r\n";
  const struct {
    const char* what;
    std::size_t at_send;  // 1: the clear, before the file is looked over
    std::function<void(const std::string&)> change;
    bool last_line_shown;
  } cases[] = {
      {"removed", 1, [](const std::string& path) { std::filesystem::remove(path); }, true},
      {"cut short before it is read", 1, [](const std::string& path) { std::filesystem::resize_file(path, 15000); }, false},
      {"cut short after it is read", 3, [](const std::string& path) { std::filesystem::resize_file(path, 15000); }, true},
      {"grown", 3, [](const std::string& path) { std::ofstream(path, std::ios::app) << "Extra\r\n"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    const std::string path = rig.dir.Path("news.txt");
    WriteFile(path, file);
    rig.on_send = [&] {
      if (rig.sends.size() == c.at_send) c.change(path);
    };
    rig.answers = {"\r", "\r"};
    ShowFile(rig.t.door, "news.txt", 1, 1);
    const std::string all = rig.AllSent();
    EXPECT_NE(all.find(LineText(1)), std::string::npos);
    EXPECT_EQ(all.find(LineText(30)) != std::string::npos, c.last_line_shown);
    EXPECT_EQ(all.find("Extra"), std::string::npos);
    ASSERT_FALSE(rig.stops.empty());
    EXPECT_NE(rig.stops.back().caller.find(") to Continue \x1b[0m"), std::string::npos) << "PressEnter ends it";
  }
}

// Every byte value from 0 up, over and over: NUL, ^Z, CR, LF and ESC included.
std::string AllByteValues(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}

TEST(TypeFileTest, SendsTheFileUnchangedIn256BytePieces) {
  const struct {
    std::size_t size;
    std::vector<std::size_t> pieces;
  } cases[] = {{0, {}},           {1, {1}},           {255, {255}},          {256, {256}},
               {257, {256, 1}},   {512, {256, 256}},  {600, {256, 256, 88}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Rig rig;
    const std::string content = AllByteValues(c.size);
    WriteFile(rig.dir.Path("raw.bin"), content);
    std::vector<int> window_while_sending;
    rig.on_send = [&] { window_while_sending.push_back(rig.t.door.screen.WindowBottom()); };

    TypeFile(rig.t.door, "raw.bin", 0);

    std::vector<std::size_t> sizes;
    for (const std::string& piece : rig.sends) sizes.push_back(piece.size());
    EXPECT_EQ(sizes, c.pieces);
    EXPECT_EQ(rig.AllSent(), content);
    for (int bottom : window_while_sending) EXPECT_EQ(bottom, 25) << "full screen while typing";
    EXPECT_EQ(rig.t.door.screen.WindowBottom(), 23);
  }
}

TEST(TypeFileTest, AbortKeysStopItAtOnce) {
  const struct {
    const char* name;
    std::string caller;  // typed by the caller after the first piece
    std::string local;   // pressed by the sysop after the first piece
    std::size_t pieces;
  } cases[] = {
      {"q", "q", "", 1},  {"Q", "Q", "", 1},       {"x", "x", "", 1},
      {"X", "X", "", 1},  {"blank", " ", "", 1},   {"other letter", "a", "", 4},
      {"local key", "", "z", 1}, {"local F1", "", std::string("\0\x3b", 2), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    WriteFile(rig.dir.Path("long.txt"), AllByteValues(1000));
    rig.on_send = [&] {
      if (rig.sends.size() != 1) return;
      for (char ch : c.caller) rig.t.link->incoming.push_back(static_cast<unsigned char>(ch));
      if (!c.local.empty()) rig.t.keyboard->keys.push_back(c.local);
    };
    TypeFile(rig.t.door, "long.txt", 0);
    EXPECT_EQ(rig.sends.size(), c.pieces);
    EXPECT_TRUE(rig.t.link->incoming.empty()) << "the key is taken";
    EXPECT_TRUE(rig.t.keyboard->keys.empty()) << "the key is taken";
    EXPECT_EQ(rig.t.door.screen.WindowBottom(), 23);
  }

  Rig rig;
  WriteFile(rig.dir.Path("long.txt"), AllByteValues(1000));
  rig.t.link->incoming.push_back('q');
  TypeFile(rig.t.door, "long.txt", 0);
  EXPECT_TRUE(rig.sends.empty()) << "a q typed before the first piece stops it before sending";
}

// On a line that takes a few bytes at a time the door waits for room with
// the abort keys, the carrier and the time still watched: a key, a hang-up
// or the end of the caller's time while the line is full ends it there.
// The sysop's screen shows just what the line took.
TEST(TypeFileTest, SlowLineStaysAnswerableWhileFull) {
  const struct {
    const char* what;
    std::function<void(Rig&)> act;
    bool ends_door;
  } cases[] = {
      {"q", [](Rig& r) { r.t.link->incoming.push_back('q'); }, false},
      {"local key", [](Rig& r) { r.t.keyboard->keys.push_back("z"); }, false},
      {"hang-up", [](Rig& r) { r.t.link->carrier = false; }, true},
      {"time up", [](Rig& r) { r.t.clock->Advance(3600); }, true},
  };
  const std::string file = Letters(100000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    WriteFile(rig.dir.Path("long.txt"), file);
    FakeLink& link = *rig.t.link;
    link.slow = true;
    link.room_per_wait = 100;
    link.on_room_wait = [&] {
      if (link.room_waits == 20) c.act(rig);
    };
    if (c.ends_door) {
      EXPECT_THROW(TypeFile(rig.t.door, "long.txt", 0), ProgramEnd);
    } else {
      TypeFile(rig.t.door, "long.txt", 0);
    }
    EXPECT_LE(link.room_waits, 21) << "ended at the next look";
    const std::string sent = rig.AllSent();
    EXPECT_EQ(sent.substr(0, 1900), file.substr(0, 1900));
    EXPECT_LE(sent.size(), 2000u + (c.ends_door ? 200u : 0u));
    if (c.ends_door) continue;
    LocalScreen shown;
    shown.SetWindow(1, LocalScreen::kRows);
    shown.Write(sent);
    for (int row = 1; row <= LocalScreen::kRows; ++row)
      EXPECT_EQ(rig.t.door.screen.RowText(row), shown.RowText(row)) << "row " << row;
  }
}

// Over a real socket whose caller reads nothing, the door fills the line
// and then waits on it: the caller's Q still ends the file at once, where
// a send that waited for room would have hung until the stall limit.
TEST(TypeFileTest, AbortReachesTheDoorWhileTheSocketIsFull) {
  Rig rig;
  const std::string file = Letters(8 << 20);
  WriteFile(rig.dir.Path("big.txt"), file);
  int fds[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  const int caller = fds[1];
  rig.t.door.link = MakeLink("fd:" + std::to_string(fds[0]), 1);
  int word = 0;
  ASSERT_TRUE(rig.t.door.link->LinkOpen(LinkParams{.flow = 0}, word));
  std::thread typist([caller] {
    // Once the door's bytes arrive, the caller types Q without reading any.
    pollfd in{caller, POLLIN, 0};
    poll(&in, 1, 60000);
    const char q = 'Q';
    (void)!write(caller, &q, 1);
  });
  TypeFile(rig.t.door, "big.txt", 0);
  typist.join();
  EXPECT_FALSE(rig.t.door.link->CarrierEventRaised());
  rig.t.door.link->LinkClose();
  std::string received;
  char chunk[65536];
  for (ssize_t n; (n = recv(caller, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
    received.append(chunk, static_cast<std::size_t>(n));
  EXPECT_GT(received.size(), 0u);
  EXPECT_LT(received.size(), file.size());
  EXPECT_TRUE(received == file.substr(0, received.size()));
  close(fds[0]);
  close(caller);
}

TEST(TypeFileTest, EndModes) {
  {
    SCOPED_TRACE("1: PressEnter");
    Rig rig;
    WriteFile(rig.dir.Path("a.txt"), "hello");
    rig.answers = {"\r"};
    TypeFile(rig.t.door, "a.txt", 1);
    ASSERT_EQ(rig.stops.size(), 1u);
    EXPECT_EQ(rig.stops[0].caller.substr(0, 5), "hello");
    EXPECT_NE(rig.stops[0].caller.find(") to Continue \x1b[0m"), std::string::npos);
    EXPECT_EQ(rig.stops[0].window_bottom, 23);
  }
  {
    SCOPED_TRACE("2: waits for Q, X or a blank");
    Rig rig;
    WriteFile(rig.dir.Path("a.txt"), "hello");
    rig.answers = {"a\r", "X", "never typed"};
    TypeFile(rig.t.door, "a.txt", 2);
    EXPECT_EQ(rig.stops.size(), 2u) << "a and Enter do not end the wait";
    EXPECT_EQ(rig.AllSent(), "hello") << "the wait shows nothing";
  }
  {
    SCOPED_TRACE("2: or any local key");
    Rig rig;
    WriteFile(rig.dir.Path("a.txt"), "hello");
    rig.t.clock->on_idle = [&] {
      if (rig.t.clock->idle_calls > 1) throw std::runtime_error("the key did not end the wait");
      rig.t.keyboard->keys.push_back("\r");
    };
    TypeFile(rig.t.door, "a.txt", 2);
    EXPECT_TRUE(rig.t.keyboard->keys.empty());
  }
  {
    SCOPED_TRACE("2: the wait sleeps until the key comes");
    Rig rig;
    WriteFile(rig.dir.Path("a.txt"), "hello");
    rig.t.link->wait_sees_loss = true;
    const long long key_at = rig.t.clock->steady_ms + 200'000;
    rig.t.clock->wake_in_ms = [&] { return key_at - rig.t.clock->steady_ms; };
    rig.t.clock->on_idle = [&] {
      if (rig.t.clock->steady_ms >= key_at) rig.t.link->incoming.push_back('q');
    };
    TypeFile(rig.t.door, "a.txt", 2);
    EXPECT_EQ(rig.t.clock->steady_ms, key_at);
    EXPECT_LE(rig.t.clock->idle_calls, 4) << "a few long waits, not one every few milliseconds";
  }
  {
    SCOPED_TRACE("2: a caller who hangs up ends the wait");
    Rig rig;
    WriteFile(rig.dir.Path("a.txt"), "hello");
    rig.t.door.state.CarrierWatch = 0;  // the application goes on without the caller
    rig.t.clock->on_idle = [&] {
      if (rig.t.clock->idle_calls > 1) throw std::runtime_error("the hang-up did not end the wait");
      rig.t.link->carrier = false;
    };
    TypeFile(rig.t.door, "a.txt", 2);
    EXPECT_EQ(rig.t.door.state.Local, 1);
    EXPECT_EQ(rig.t.door.state.CarrierDropped, 1);
  }
}

TEST(FileDisplayTest, LocalModeSendsNothing) {
  Rig rig;
  rig.t.door.state.Local = 1;
  WriteFile(rig.dir.Path("news.txt"), NumberedLines(1, 5, "\r\n"));
  ShowFile(rig.t.door, "news.txt", 0, 3);
  const std::vector<std::string> shown = {rig.Trimmed(rig.t.door.screen.RowText(1)),
                                          rig.Trimmed(rig.t.door.screen.RowText(5))};
  TypeFile(rig.t.door, "news.txt", 0);
  PlayMusic(rig.t.door, "CDE");
  EXPECT_EQ(rig.t.link->send_calls, 0);
  EXPECT_EQ(shown, (std::vector<std::string>{LineText(1), LineText(5)}));
}

TEST(FileDisplayTest, PlayMusicIsOneSendToTheCaller) {
  Rig rig;
  const std::uint64_t screen_before = rig.t.door.screen.Version();
  PlayMusic(rig.t.door, "T120 O3 L8 CDE");
  EXPECT_EQ(rig.sends, std::vector<std::string>{"\x1b[MT120 O3 L8 CDE\x0e"});
  EXPECT_EQ(rig.t.door.screen.Version(), screen_before) << "nothing is shown locally";
}

// The list file of the top-ten list: `lines` lines "Entry 01" ...
std::string TopTenList(int lines) {
  std::string text;
  for (int n = 1; n <= lines; ++n) text += "Entry " + std::string(n < 10 ? "0" : "") + std::to_string(n) + "\r\n";
  return text;
}

TEST(TopTenTest, AskFlagAndAnswer) {
  const struct {
    const char* ask;
    const char* answer;  // empty: no question
    bool goes_on;
  } cases[] = {{"y", "n", false}, {"Y", "N", false}, {"y", "\r", true},
               {"y", "y", true},  {"N", "", true},   {"", "", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ask) + "/" + Visible(c.answer));
    Rig rig;
    if (*c.answer) rig.answers = {c.answer};
    // No pointer file and no list from before: going on is a run-time error.
    bool failed = false;
    try {
      TopTen(rig.t.door, c.ask);
    } catch (const DoorError& e) {
      failed = true;
      EXPECT_EQ(e.err, kErrFileNotFound);
    }
    EXPECT_EQ(failed, c.goes_on);
    const std::string question =
        "\x1b[11;1f\x1b[1;33;40m" + std::string(16, ' ') + "Would you like to see the Top Ten List? [Y/n] > ";
    EXPECT_EQ(rig.AllSent().find(question) != std::string::npos, *c.answer != '\0');
  }
}

TEST(TopTenTest, ShortPointerFileIsDeleted) {
  Rig rig;
  WriteFile(rig.dir.Path("quillm.bul"), "C:\\T.L\r\n");  // 8 bytes
  rig.answers = {"\r"};
  TopTen(rig.t.door, "N");
  EXPECT_FALSE(std::filesystem::exists(rig.dir.Path("quillm.bul")));
  ASSERT_EQ(rig.stops.size(), 1u) << "PressEnter";
  EXPECT_NE(rig.stops[0].caller.find("\x1b[1;31;40mSorry, couldn't find the Top Ten List!\x1b[0m\a"),
            std::string::npos)
      << Visible(rig.stops[0].caller);
}

TEST(TopTenTest, FourteenLinesInTheirColoursAndThePathKept) {
  Rig rig;
  const std::string list = rig.dir.Path("top10.lst");
  WriteFile(list, TopTenList(15));
  WriteFile(rig.dir.Path("QUILLM.BUL"), list + "\r\n");
  rig.answers = {"\r", "\r"};
  TopTen(rig.t.door, "N");
  ASSERT_EQ(rig.stops.size(), 1u);

  const int colours[] = {15, 10, 14, 12, 11, 11, 11, 11, 11, 11, 11, 11, 11, 14};
  const char* sequences[] = {"[1;37;", "[1;32;", "[1;33;", "[1;31;", "[1;36;"};
  const Stop& shown = rig.stops[0];
  for (int n = 1; n <= 14; ++n) {
    SCOPED_TRACE(n);
    const std::string text = "Entry " + std::string(n < 10 ? "0" : "") + std::to_string(n);
    EXPECT_EQ(shown.rows[n - 1], text);
    EXPECT_EQ(rig.t.door.screen.At(n, 1).attr, colours[n - 1]);
    const int which = colours[n - 1] == 15 ? 0 : colours[n - 1] == 10 ? 1 : colours[n - 1] == 14 ? 2
                      : colours[n - 1] == 12 ? 3 : 4;
    EXPECT_NE(shown.caller.find("\x1b" + std::string(sequences[which]) + "40m" + text + "\x1b[0m\r\n"),
              std::string::npos);
  }
  EXPECT_EQ(shown.caller.find("Entry 15"), std::string::npos);
  EXPECT_EQ(rig.t.door.top_ten_list, list);

  // Without the pointer file the list read before is shown again.
  std::filesystem::remove(rig.dir.Path("QUILLM.BUL"));
  TopTen(rig.t.door, "N");
  ASSERT_EQ(rig.stops.size(), 2u);
  EXPECT_EQ(rig.stops[1].rows[0], "Entry 01");
}

TEST(TopTenTest, ListThatCannotBeShownIsARunTimeError) {
  const struct {
    const char* name;
    int list_lines;  // -1: no list file; -2: a device
    int err;
  } cases[] = {{"missing list", -1, kErrFileNotFound},
               {"13 lines", 13, kErrInputPastEnd},
               {"list that is /dev/zero", -2, kErrPathFileAccess}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const std::string list = c.list_lines == -2 ? "/dev/zero" : rig.dir.Path("top10.lst");
    if (c.list_lines >= 0) WriteFile(list, TopTenList(c.list_lines));
    WriteFile(rig.dir.Path("QUILLM.BUL"), list + "\r\n");
    try {
      TopTen(rig.t.door, "N");
      ADD_FAILURE() << "no error";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.err, c.err);
    }
  }
}

}  // namespace
}  // namespace vestibar
