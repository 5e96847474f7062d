// What the drop-file tests share. The unit suites read one drop file into a
// door on fakes and check what its writer leaves; the end-to-end suites run
// the real program on a copy of the example board with the drop file they
// choose. Both look at files as lines: a BBS reads them that way.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/door.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace vestibar::testing {

// A drop file's lines, without their line ends; line n is at index n - 1.
using Lines = std::vector<std::string>;

// The bytes of `lines`, each followed by `end`.
std::string JoinLines(const Lines& lines, const std::string& end = "\r\n");
// The lines of a file the door wrote; a last line without CR LF fails the test.
Lines SplitCrLf(const std::string& bytes);
// `lines` with line `number` (counted from 1, as the BBSes count) replaced.
Lines WithLine(Lines lines, int number, const std::string& text);
// A file of tests/data, named from there: "dorinfo/DORINFO1.DEF".
std::string DataFile(const std::string& name);
// The lines of such a file, which must end every line in CR LF.
Lines DataLines(const std::string& name);

// A door on fakes whose drop file lives in a scratch directory that is also
// the current one, so that what the error trap logs lands there too. Each
// suite derives its fixture from this one and names its reader and writer.
class DropFileTest : public ::testing::Test {
 protected:
  using DropFileRoutine = void (*)(Door&);

  DoorState& state() { return t_.door.state; }
  // Writes `bytes` as `file_name` and reads it with `reader` into a door
  // whose state and remembered numbers are fresh.
  void ReadFreshBytes(DropFileRoutine reader, const std::string& file_name, const std::string& bytes);
  // The same for `lines`, each ended by `end`.
  void ReadFreshWith(DropFileRoutine reader, const std::string& file_name, const Lines& lines,
                     const std::string& end = "\r\n");
  // What `writer` leaves at the drop file's path, line by line.
  Lines WrittenWith(DropFileRoutine writer);
  // Reads `fixture` with `read_fresh` (lines, line end) ended by CR LF, by
  // LF alone, by CR alone, and with NULs around every line: all four must
  // give the same door state.
  void ExpectLineEndsAndNulsReadAlike(const Lines& fixture,
                                      const std::function<void(const Lines&, const std::string&)>& read_fresh);

  TempDir dir_;
  ScopedChdir cd_{dir_.path()};
  TestDoor t_;
};

// The wall clock as HH:MM, as the real program reads it.
std::string ClockNow();
// `text` is `a` or `b`: a run of the real program takes seconds, but it may
// cross into the next minute.
::testing::AssertionResult OneOf(const std::string& text, const std::string& a, const std::string& b);

// The real program on a fresh copy of the example board, started as a BBS
// would start it on a drop file the test puts there; the copy is removed
// after the test.
class DropFileE2ETest : public ::testing::Test {
 protected:
  DropFileE2ETest();
  ~DropFileE2ETest() override;

  std::string Path(const std::string& name) const { return board_ + "/" + name; }
  // Puts the drop file into the board and names it on line 1 of QUILLM.CFG;
  // `door_kit_lines` go in after line 4, before the application's lines.
  void UseDropFile(const std::string& name, const std::string& bytes, const Lines& door_kit_lines = {});
  // A remote caller answers the ANSI probe, gets to the menu and leaves with
  // X; the door ends normally. With `menu_shows`, the caller must have seen
  // that text by the time the menu asks for a choice.
  void CallerVisitsAndLeaves(const char* menu_shows = nullptr);

  std::string board_;
};

}  // namespace vestibar::testing
