#include "support/drop_file_test.h"

#include <ctime>
#include <filesystem>

#include "support/door_process.h"

namespace vestibar::testing {

std::string JoinLines(const Lines& lines, const std::string& end) {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

Lines SplitCrLf(const std::string& bytes) {
  Lines lines;
  std::string::size_type start = 0, end;
  while ((end = bytes.find("\r\n", start)) != std::string::npos) {
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, bytes.size()) << "the last line has no CR LF";
  return lines;
}

Lines WithLine(Lines lines, int number, const std::string& text) {
  lines[static_cast<std::size_t>(number - 1)] = text;
  return lines;
}

std::string DataFile(const std::string& name) { return ReadFile(QUILLM_SOURCE_DIR "/tests/data/" + name); }

Lines DataLines(const std::string& name) { return SplitCrLf(DataFile(name)); }

void DropFileTest::ReadFreshBytes(DropFileRoutine reader, const std::string& file_name,
                                  const std::string& bytes) {
  t_.door.state = DoorState{};
  t_.door.oversized_numbers.clear();
  state().DropPath = dir_.Path(file_name);
  WriteFile(state().DropPath, bytes);
  reader(t_.door);
}

void DropFileTest::ReadFreshWith(DropFileRoutine reader, const std::string& file_name, const Lines& lines,
                                 const std::string& end) {
  ReadFreshBytes(reader, file_name, JoinLines(lines, end));
}

void DropFileTest::ExpectLineEndsAndNulsReadAlike(
    const Lines& fixture, const std::function<void(const Lines&, const std::string&)>& read_fresh) {
  read_fresh(fixture, "\r\n");
  const DoorState with_crlf = state();
  Lines with_nuls;
  for (const std::string& line : fixture) with_nuls.push_back('\0' + line + '\0');
  for (const auto& [lines, end] : {std::pair{fixture, "\n"}, {fixture, "\r"}, {with_nuls, "\r\n"}}) {
    read_fresh(lines, end);
    EXPECT_TRUE(state() == with_crlf) << Visible(end) << " " << lines[0].size();
  }
}

Lines DropFileTest::WrittenWith(DropFileRoutine writer) {
  writer(t_.door);
  return SplitCrLf(ReadFile(state().DropPath));
}

std::string ClockNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

::testing::AssertionResult OneOf(const std::string& text, const std::string& a, const std::string& b) {
  if (text == a || text == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << '"' << text << "\" is neither \"" << a << "\" nor \"" << b << '"';
}

DropFileE2ETest::DropFileE2ETest() : board_(MakeBoardCopy()) {}

DropFileE2ETest::~DropFileE2ETest() { std::filesystem::remove_all(board_); }

void DropFileE2ETest::UseDropFile(const std::string& name, const std::string& bytes, const Lines& door_kit_lines) {
  WriteFile(Path(name), bytes);
  Lines config = SplitCrLf(ReadFile(Path("QUILLM.CFG")));
  ASSERT_GE(config.size(), 4u);
  config[0] = name;
  config.insert(config.begin() + 4, door_kit_lines.begin(), door_kit_lines.end());
  WriteFile(Path("QUILLM.CFG"), JoinLines(config));
}

void DropFileE2ETest::CallerVisitsAndLeaves(const char* menu_shows) {
  DoorProcess door(board_, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true});
  ASSERT_TRUE(door.WaitCaller("\x1b[6n")) << "a remote caller is asked for ANSI";
  door.SendCaller("\x1b[1;1R");
  ASSERT_TRUE(door.WaitCaller("to Continue")) << "title screen";
  door.SendCaller("\r");
  ASSERT_TRUE(door.WaitCaller("Your Choice ?")) << "main menu";
  if (menu_shows) {
    EXPECT_NE(door.CallerBytes().find(menu_shows), std::string::npos) << "the application's lines were read";
  }
  door.SendCaller("X\r");
  EXPECT_TRUE(door.WaitCaller("reloads."));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("VESTIB.ERR"))) << ReadFile(Path("VESTIB.ERR"));
}

}  // namespace vestibar::testing
