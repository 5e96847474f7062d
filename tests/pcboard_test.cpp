// PCBoard's record files read at start and patched in place at exit:
// PCBOARD.SYS, USERS.SYS, PCBOARD.DAT, the users file and the caller log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "base/door_error.h"
#include "door/exit.h"
#include "door/run.h"
#include "door/vestib.h"
#include "dropfiles/pcboard.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedChdir;
using testing::TempDir;
using testing::TestDoor;
using testing::WriteFile;

// PCBOARD.SYS, record 1.
constexpr int kSysDisplay = 0;
constexpr int kSysPrinter = 2;
constexpr int kSysPage = 4;
constexpr int kSysAlarm = 6;
constexpr int kSysExitFlag = 8;
constexpr int kSysErrorCorrected = 9;
constexpr int kSysGraphics = 11;
constexpr int kSysSpeed = 18;
constexpr int kSysUserRecord = 23;
constexpr int kSysFirstName = 25;
constexpr int kSysLogonMinute = 52;
constexpr int kSysMinutesUsed = 54;
constexpr int kSysLogonTime = 56;
constexpr int kSysText80 = 80;  // 4 characters the door only tidies (kind 1)
constexpr int kSysUserName = 84;
constexpr int kSysTimeLeft = 109;
constexpr int kSysNode = 111;
constexpr int kSysComPort = 125;

// The caller's record of the users file (named after the DOOR.SYS lines they carry).
constexpr int kUserCity = 25;
constexpr int kUserDataPhone = 61;
constexpr int kUserHomePhone = 74;
constexpr int kUserLastOn = 87;
constexpr int kUserExpert = 98;
constexpr int kUserProtocol = 99;
constexpr int kUserLastScan = 101;
constexpr int kUserLevel = 107;
constexpr int kUserTimesOn = 108;
constexpr int kUserPageLength = 110;
constexpr int kUserUploads = 111;
constexpr int kUserDownloads = 113;
constexpr int kUserComment = 123;
constexpr int kUserExpiry = 185;

// USERS.SYS.
constexpr int kUsWritten = 39;
constexpr int kUsName = 40;
constexpr int kUsCity = 66;
constexpr int kUsPassword = 91;
constexpr int kUsDataPhone = 104;
constexpr int kUsHomePhone = 118;
constexpr int kUsGoodbyeDay = 132;
constexpr int kUsTimeOut = 134;
constexpr int kUsExpert = 140;
constexpr int kUsProtocol = 141;
constexpr int kUsLevel = 145;
constexpr int kUsTimesOn = 147;
constexpr int kUsPageLength = 149;
constexpr int kUsUploads = 150;
constexpr int kUsDownloads = 152;
constexpr int kUsComment = 158;
constexpr int kUsMinutes = 220;
constexpr int kUsExpiryDay = 222;

constexpr int kCallerRecord = 2;  // of three in the users file
constexpr long long kCallerOffset = (kCallerRecord - 1) * 400;

// Bytes no field names: a pattern, so that a writer touching one shows.
std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) % 251 + 1);
  return bytes;
}

void Put(std::string& image, int offset, std::string_view bytes) {
  image.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
}

std::string Int16(long value) {
  const auto bits = static_cast<unsigned>(value) & 0xFFFF;
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

std::string Padded(std::string_view text, std::size_t width, char pad = ' ') {
  std::string out(text.substr(0, width));
  out.resize(width, pad);
  return out;
}

std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

template <std::size_t N>
std::array<std::uint8_t, N> ArrayOf(std::string_view bytes) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(bytes[i]);
  return out;
}

// "" when equal, else where the first difference is: easier to read than
// two 400-byte strings.
std::string Difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  std::ostringstream out;
  out << "sizes " << got.size() << "/" << want.size() << ", first difference at offset " << i;
  if (i < got.size() && i < want.size())
    out << ": got " << int(static_cast<unsigned char>(got[i])) << " want " << int(static_cast<unsigned char>(want[i]));
  return out.str();
}

// The caller's PCBOARD.SYS: remote at 2400, node 3, record 2, toggles mixed.
std::string PcbSysImage() {
  std::string r = Pattern(128, 1);
  Put(r, kSysDisplay, "-1");
  Put(r, kSysPrinter, " 0");
  Put(r, kSysPage, "-1");
  Put(r, kSysAlarm, " 0");
  Put(r, kSysExitFlag, " ");
  Put(r, kSysErrorCorrected, "-1");
  Put(r, kSysGraphics, "Y");
  Put(r, kSysSpeed, "2400 ");
  Put(r, kSysUserRecord, Int16(kCallerRecord));
  Put(r, kSysFirstName, Padded("ADA", 15));
  Put(r, kSysLogonMinute, Int16(588));
  Put(r, kSysMinutesUsed, Int16(12));
  Put(r, kSysLogonTime, "09:48");
  Put(r, kSysText80, " 12 ");
  Put(r, kSysUserName, Padded("ADA LOVELACE", 25));
  Put(r, kSysTimeLeft, Int16(60));
  Put(r, kSysNode, Byte(3));
  Put(r, kSysComPort, "1");
  return r;
}

// The caller's users-file record. The city has a leading space, which the
// kind 1 writer drops; the downloads count is above 32767.
std::string UserImage() {
  std::string r = Pattern(400, 2);
  Put(r, kUserCity, Padded(" Springfield", 24));
  Put(r, kUserDataPhone, Padded("217-555-3434", 13));
  Put(r, kUserHomePhone, Padded("217-555-1212", 13));
  Put(r, kUserLastOn, "930315");
  Put(r, kUserExpert, "N");
  Put(r, kUserProtocol, "Z");
  Put(r, kUserLastScan, "930220");
  Put(r, kUserLevel, Byte(110));
  Put(r, kUserTimesOn, Int16(42));
  Put(r, kUserPageLength, Byte(23));
  Put(r, kUserUploads, Int16(5));
  Put(r, kUserDownloads, Int16(40000));
  Put(r, kUserComment, Padded("  Likes tabs", 30));
  Put(r, kUserExpiry, "931231");
  return r;
}

// USERS.SYS of the same caller, NUL-padded as the board writes it, with
// 42 bytes beyond the door's record that must stay as they are.
std::string UsersSysImage() {
  std::string r = Pattern(300, 3);
  Put(r, kUsWritten, Byte(0));
  Put(r, kUsName, Padded("Ada Lovelace", 26, '\0'));
  Put(r, kUsCity, Padded("Springfield", 25, '\0'));
  Put(r, kUsPassword, Padded("SECRET", 13, '\0'));
  Put(r, kUsDataPhone, Padded("217-555-3434", 14, '\0'));
  Put(r, kUsHomePhone, Padded(" 217-555-1212", 14));
  Put(r, kUsGoodbyeDay, Int16(33000));
  Put(r, kUsTimeOut, "09:48 ");
  Put(r, kUsExpert, Byte(1));
  Put(r, kUsProtocol, "Z");
  Put(r, kUsLevel, Int16(110));
  Put(r, kUsTimesOn, Int16(42));
  Put(r, kUsPageLength, Byte(23));
  Put(r, kUsUploads, Int16(40000));
  Put(r, kUsDownloads, Int16(50000));
  Put(r, kUsComment, Padded("Likes tabs", 31, '\0'));
  Put(r, kUsMinutes, Int16(30));
  Put(r, kUsExpiryDay, Int16(1));
  return r;
}

// A board directory with every PCBoard file and a door reading from it.
class PcBoardTest : public ::testing::Test {
 public:  // the tables of cases spoil the board through these
  PcBoardTest() : cd_(dir_.path()) {
    sys_ = PcbSysImage();
    users_ = Pattern(400, 11) + UserImage() + Pattern(400, 13);
    users_sys_ = UsersSysImage();
    dat_.assign(119, "unused");
    dat_[29 - 1] = dir_.Path("USERS");
    dat_[30 - 1] = dir_.Path("CALLER");
    dat_[78 - 1] = "0";
    WriteBoard();
    FreshState();
  }

  DoorState& state() { return t_.door.state; }
  std::string Path(const std::string& name) { return dir_.Path(name); }
  std::string File(const std::string& name) { return ReadFile(dir_.Path(name)); }
  std::string CallerRecordOnDisk() { return File("USERS").substr(kCallerOffset, 400); }

  void WriteBoard() {
    WriteFile(Path("PCBOARD.SYS"), sys_);
    WriteFile(Path("USERS"), users_);
    WriteFile(Path("USERS.SYS"), users_sys_);
    std::string dat;
    for (const std::string& line : dat_) dat += line + "\r\n";
    WriteFile(Path("PCBOARD.DAT"), dat);
  }

  // Runs `step` as the door runs everything: a run-time error goes to the
  // error trap. Gives the exit code, or -99 when the step returned.
  static int RunOn(Door& door, const std::function<void(Door&)>& step) {
    bool returned = false;
    const int code = RunDoor(door, [&](Door& d) {
      step(d);
      returned = true;
    });
    return returned ? -99 : code;
  }
  int Run(const std::function<void(Door&)>& step) { return RunOn(t_.door, step); }
  int ReadKind(int kind, Door& door) {
    door.state.DropPath = Path(kind == 1 ? "PCBOARD.SYS" : "USERS.SYS");
    return RunOn(door, kind == 1 ? ReadPcbSys : ReadUsersSys);
  }
  int ReadKind1() { return ReadKind(1, t_.door); }
  int ReadKind2() { return ReadKind(2, t_.door); }
  // A state as fresh as at start, with what the application sets.
  void FreshState() {
    t_.door.state = DoorState{};
    state().DoorName = "Quillmere";
    state().CrLf = "\r\n";
  }
  // What the status line's bookkeeping would have worked out by exit.
  void SpendTime() {
    state().MinutesUsed = 17;
    state().TimeLeft = 43;
  }
  int Exit(const char* choice) {
    return Run([choice](Door& door) { DoorExit(door, choice); });
  }
  std::string ErrorLog() { return File("VESTIB.ERR"); }

  // The four caller-log records of a goodbye at 10:00 on 15 March 1993.
  std::string GoodbyeLog(int node, const std::string& name) {
    std::string log;
    for (const std::string& line :
         {std::string("      Logged off from (Quillmere)"), std::string("      Minutes Used: 17"),
          "03-15-93 (10:00) (" + std::to_string(node) + ") " + name + " Off Normally", std::string(62, '*')})
      log += Padded(line, 62) + "\r\n";
    return log;
  }

  TempDir dir_;
  ScopedChdir cd_;
  TestDoor t_;
  std::string sys_, users_, users_sys_;
  std::vector<std::string> dat_;
};

TEST_F(PcBoardTest, Kind1ReadsEveryField) {
  ASSERT_EQ(ReadKind1(), -99);
  DoorState e;
  e.DoorName = "Quillmere";
  e.CrLf = "\r\n";
  e.DropPath = Path("PCBOARD.SYS");
  e.DropType = kDropPcbSys;
  e.DisplayOn = kOn;
  e.PageToggle = kOn;
  e.PcbExitFlag = " ";
  e.ErrorCorrected = kYes;
  e.Graphics = kOn;
  e.GraphicsText = "Y";
  e.BaudRate = "2400";
  e.UserRecord = kCallerRecord;
  e.FirstName = "ADA";
  e.LogonMinute = 588;
  e.LogonTime = "09:48";
  e.UserName = "ADA LOVELACE";
  e.TimeAllowed = 60;
  e.Node = 3;
  e.ComPort = 1;
  e.UsersFilePath = Path("USERS");
  e.CallerLogPath = Path("CALLER");
  e.DoorSysLine11 = "Springfield";
  e.DoorSysLine13 = "217-555-3434";
  e.DoorSysLine12 = "217-555-1212";
  e.UserDate = "03-15-93";
  e.DoorSysLine22 = "N";
  e.DoorSysLine27 = "Z";
  e.DoorSysLine43 = "930220";
  e.SecurityLevel = 110;
  e.TimesOn = 42;
  e.DoorSysLine21 = 23;
  e.Uploads = 5;
  e.Downloads = 40000 - 65536;  // shown negative, as the board's 2 bytes read
  e.DoorSysLine50 = Padded("  Likes tabs", 30);
  e.DoorSysLine25 = "931231";
  e.PcbSysRecord = ArrayOf<128>(sys_);
  e.PcbUserRecord = ArrayOf<400>(UserImage());
  EXPECT_TRUE(state() == e) << "a field differs from its offset";
  EXPECT_EQ(state().Downloads, e.Downloads);
  EXPECT_EQ(state().DoorSysLine11, e.DoorSysLine11);
}

TEST_F(PcBoardTest, Kind1NormalExitPatchesOnlyTheDoorsFields) {
  ASSERT_EQ(ReadKind1(), -99);
  SpendTime();
  state().SecurityLevel = 111;  // the sysop's level key
  state().PrintToggle = kOn;
  state().PcbExitFlag = "N";   // Alt-N
  ASSERT_EQ(Run(WritePcbSys), -99);

  std::string sys = sys_;
  Put(sys, kSysPrinter, "-1");
  Put(sys, kSysExitFlag, "N");
  Put(sys, kSysMinutesUsed, Int16(17));
  Put(sys, kSysText80, "12  ");
  Put(sys, kSysTimeLeft, Int16(43));
  EXPECT_EQ(Difference(File("PCBOARD.SYS"), sys), "");

  std::string users = users_;
  Put(users, kCallerOffset + kUserCity, Padded("Springfield", 24));
  Put(users, kCallerOffset + kUserLevel, Byte(111));
  EXPECT_EQ(Difference(File("USERS"), users), "") << "downloads above 32767 go back as they were";
  EXPECT_FALSE(fs::exists(Path("CALLER3"))) << "only a goodbye is logged";
  EXPECT_EQ(File("USERS.SYS"), users_sys_) << "kind 1 leaves USERS.SYS alone";
}

// PCBOARD.DAT's lines are kept whole, but a blank around a file name meant
// nothing to DOS: the files are the board's own, not new ones with blanks.
TEST_F(PcBoardTest, BlanksAroundTheBoardsFileNamesAreNotPartOfThem) {
  dat_[29 - 1] = Path("USERS") + "  ";
  dat_[30 - 1] = Path("CALLER") + " ";
  WriteBoard();
  ASSERT_EQ(ReadKind1(), -99) << "the users file was found";
  EXPECT_EQ(state().UsersFilePath, Path("USERS") + "  ") << "the line itself is kept";
  SpendTime();
  EXPECT_EQ(Exit("G"), 62);
  EXPECT_EQ(File("CALLER3"), GoodbyeLog(3, "ADA LOVELACE"));
  EXPECT_FALSE(fs::exists(Path("USERS  ")));
  EXPECT_FALSE(fs::exists(Path("CALLER 3")));
}

TEST_F(PcBoardTest, Kind1GoodbyeWritesTheLogoffRecordAndLogsTheCall) {
  ASSERT_EQ(ReadKind1(), -99);
  SpendTime();
  state().PcbExitFlag = "X";
  EXPECT_EQ(Exit("G"), 62);
  EXPECT_EQ(Difference(File("PCBOARD.SYS"), "-1 0-1 0X" + std::string(119, ' ')), "");
  EXPECT_EQ(File("CALLER3"), GoodbyeLog(3, "ADA LOVELACE"));
  std::string users = users_;
  Put(users, kCallerOffset + kUserCity, Padded("Springfield", 24));
  EXPECT_EQ(Difference(File("USERS"), users), "");
}

TEST_F(PcBoardTest, Kind2ReadsUsersSysAndKeepsItsNulFields) {
  Put(sys_, kSysUserName, Padded("NOT READ BY KIND 2", 25));
  WriteBoard();
  ASSERT_EQ(ReadKind2(), -99);
  const DoorState& s = state();
  EXPECT_EQ(s.DropType, kDropUsersSys);
  EXPECT_EQ(s.UserName, "Ada Lovelace");
  EXPECT_EQ(s.FirstName, "ADA");
  EXPECT_EQ(s.BaudRate, "2400");
  EXPECT_EQ(s.DoorSysLine11, "Springfield");
  EXPECT_EQ(s.DoorSysLine14, "SECRET");
  EXPECT_EQ(s.DoorSysLine13, std::string("217-555-3434\0\0", 14)) << "only spaces are stripped here";
  EXPECT_EQ(s.DoorSysLine12, "217-555-1212");
  EXPECT_EQ(s.DoorSysLine22, "Y");
  EXPECT_EQ(s.DoorSysLine27, "Z");
  EXPECT_EQ(s.SecurityLevel, 110);
  EXPECT_EQ(s.TimesOn, 42);
  EXPECT_EQ(s.DoorSysLine21, 23);
  EXPECT_EQ(s.Uploads, 40000 - 65536);
  EXPECT_EQ(s.Downloads, 50000 - 65536);
  EXPECT_EQ(s.DoorSysLine50, "Likes tabs");
  EXPECT_EQ(s.UsersSysMinutes, 30);
  EXPECT_EQ(s.UserDate, "03-15-93") << "from the users file";
  EXPECT_EQ(s.DoorSysLine43, "930220");
  EXPECT_EQ(s.DoorSysLine25, "931231");
  EXPECT_TRUE(s.UsersSysRecord == ArrayOf<258>(users_sys_));
}

// Kind 2 at exit: the users-file record receives the USERS.SYS values; USERS.SYS
// gets the time, the level and the minutes.
TEST_F(PcBoardTest, Kind2ExitsPatchUsersSysAndTheCallersRecord) {
  struct Case {
    const char* what;
    const char* choice;
    Integer local;
    int exit_code;
    int minutes_at_220;
    bool logged;
  } cases[] = {
      {"normal exit: the sysop's time only", "Y", 0, 0, 30 + 5, false},
      {"remote goodbye: the minutes used as well", "G", 0, 62, 30 + 5 + 17, true},
      {"local goodbye: no caller log", "G", 1, 62, 30 + 5 + 17, false},
  };
  for (const Case& c : cases) {
    WriteBoard();
    fs::remove(Path("CALLER3"));
    FreshState();
    ASSERT_EQ(ReadKind2(), -99) << c.what;
    SpendTime();
    state().Local = c.local;
    state().TimeAdjust = 5;
    state().SecurityLevel = 111;
    EXPECT_EQ(Exit(c.choice), c.exit_code) << c.what;

    std::string us = users_sys_;
    Put(us, kUsWritten, Byte(1));
    if (std::string(c.choice) == "G") Put(us, kUsGoodbyeDay, Int16(34042));
    Put(us, kUsTimeOut, "10:00 ");
    Put(us, kUsLevel, Int16(111));
    Put(us, kUsMinutes, Int16(c.minutes_at_220));
    Put(us, kUsExpiryDay, Int16(33968 + 31 + 334));  // 31 December 1993
    EXPECT_EQ(Difference(File("USERS.SYS"), us), "") << c.what;

    std::string user = UserImage();
    Put(user, kUserCity, Padded("Springfield", 24));
    Put(user, kUserDataPhone, std::string("217-555-3434\0", 13));
    Put(user, kUserHomePhone, Padded("217-555-1212", 13));
    Put(user, kUserExpert, "Y");
    Put(user, kUserLevel, Byte(111));
    Put(user, kUserUploads, Int16(40000));
    Put(user, kUserDownloads, Int16(50000));
    Put(user, kUserComment, Padded("Likes tabs", 30));
    EXPECT_EQ(Difference(CallerRecordOnDisk(), user), "") << c.what;
    EXPECT_EQ(File("USERS").substr(0, 400), users_.substr(0, 400)) << c.what;
    EXPECT_EQ(File("USERS").substr(800), users_.substr(800)) << c.what;

    EXPECT_EQ(fs::exists(Path("CALLER3")), c.logged) << c.what;
    if (c.logged) {
      EXPECT_EQ(File("CALLER3"), GoodbyeLog(3, "Ada Lovelace")) << c.what;
    }
    if (std::string(c.choice) == "G")
      EXPECT_EQ(File("PCBOARD.SYS"), "-1 0-1 0 " + std::string(119, ' ')) << c.what;
    else
      EXPECT_EQ(File("PCBOARD.SYS").substr(kSysText80, 4), " 12 ") << "kind 2 leaves offset 80 alone";
  }
}

TEST_F(PcBoardTest, SpeedDecidesLocalMode) {
  struct Case {
    const char* field;
    const char* baud;
  } cases[] = {{"Local", "LOCAL"}, {"local", "LOCAL"}, {" 9600", "9600"}, {"14400", "14400"}};
  for (const Case& c : cases) {
    Put(sys_, kSysSpeed, Padded(c.field, 5));
    WriteBoard();
    ASSERT_EQ(ReadKind1(), -99) << c.field;
    EXPECT_EQ(state().BaudRate, c.baud) << c.field;
  }
}

TEST_F(PcBoardTest, LocalBoardStartsTheDoorLocallyWithTheExitFlagShown) {
  Put(sys_, kSysSpeed, "Local");
  dat_[78 - 1] = "-1";
  WriteBoard();
  WriteFile(Path("QUILLM.CFG"), "pcboard.sys\r\nThe Inkwell\r\nAda\r\nQuill\r\n");
  t_.door.link.reset();
  bool link_made = false;
  t_.door.make_link = [&](int) {
    link_made = true;
    return std::make_unique<testing::FakeLink>();
  };
  t_.door.arguments = {"QUILLM.CFG"};
  ASSERT_EQ(Run(DoorStart), -99);
  EXPECT_EQ(state().Local, 1);
  EXPECT_FALSE(link_made);
  EXPECT_EQ(state().PcbExitFlag, "X") << "PCBOARD.DAT line 78";
  EXPECT_EQ(t_.door.screen.At(24, 74).ch, 'X') << "the status line shows the after-call flag";
  EXPECT_EQ(t_.door.screen.RowText(24).substr(0, 22), "3 (LOCAL) ADA LOVELACE");
}

TEST_F(PcBoardTest, ExitFlagFromPcbDatLine78) {
  struct Case {
    const char* line78;
    const char* flag_byte;
    const char* flag;
  } cases[] = {
      {"-1", " ", "X"}, {" -1 ", " ", "X"}, {"-1.0", " ", "X"}, {"-1", "N", "N"},
      {"0", " ", " "},  {"1", " ", " "},    {"", " ", " "},     {"-1x", " ", "X"},
  };
  for (const Case& c : cases) {
    Put(sys_, kSysExitFlag, c.flag_byte);
    dat_[78 - 1] = c.line78;
    WriteBoard();
    ASSERT_EQ(ReadKind1(), -99) << c.line78;
    EXPECT_EQ(state().PcbExitFlag, c.flag) << "line 78 \"" << c.line78 << "\", flag \"" << c.flag_byte << "\"";
  }
}

TEST_F(PcBoardTest, GraphicsOtherThanYComesBackAsN) {
  for (const char* byte : {"7", "y", "N"}) {
    Put(sys_, kSysGraphics, byte);
    WriteBoard();
    ASSERT_EQ(ReadKind1(), -99);
    EXPECT_EQ(state().Graphics, 0) << byte;
    SpendTime();
    ASSERT_EQ(Run(WritePcbSys), -99);
    EXPECT_EQ(File("PCBOARD.SYS").substr(kSysGraphics, 1), "N") << byte;
  }
}

TEST_F(PcBoardTest, CallerLogGoesAfterTheLastWholeRecord) {
  struct Case {
    const char* what;
    int node;
    std::string before;  // the log as the board left it
    const char* name;    // the log's name for the node
  } cases[] = {
      {"130 bytes: the 2 extra bytes are overwritten", 3, Pattern(128, 5) + "xx", "CALLER3"},
      {"empty", 3, "", "CALLER3"},
      {"node 0: no number appended", 0, Pattern(64, 6), "CALLER"},
  };
  for (const Case& c : cases) {
    fs::remove(Path("CALLER"));
    fs::remove(Path("CALLER3"));
    WriteFile(Path(c.name), c.before);
    state().CallerLogPath = Path("CALLER");
    state().Node = static_cast<Integer>(c.node);
    state().MinutesUsed = 17;
    state().UserName = "  Ada Lovelace ";
    ASSERT_EQ(Run(AppendCallerLog), -99) << c.what;
    const std::string kept = c.before.substr(0, c.before.size() / 64 * 64);
    EXPECT_EQ(File(c.name), kept + GoodbyeLog(c.node, "Ada Lovelace")) << c.what;
    EXPECT_FALSE(fs::exists(Path(c.node == 0 ? "CALLER0" : "CALLER"))) << c.what;
  }
}

TEST_F(PcBoardTest, CallerLogLinesAreCutAt62) {
  state().CallerLogPath = Path("CALLER");
  state().DoorName = std::string(70, 'Q');
  state().MinutesUsed = -3;
  ASSERT_EQ(Run(AppendCallerLog), -99);
  const std::string log = File("CALLER");
  ASSERT_EQ(log.size(), 256u);
  EXPECT_EQ(log.substr(0, 64), Padded("      Logged off from (" + std::string(70, 'Q'), 62) + "\r\n");
  EXPECT_EQ(log.substr(64, 22), "      Minutes Used:-3 ");
}

TEST(DayNumberTest, QuarterDaysAndLow16Bits) {
  struct Case {
    int year, month, day;
    unsigned expected;
  } cases[] = {
      {1900, 1, 1, 1},
      {1993, 3, 15, 34042},
      {1993, 12, 31, 33968 + 31 + 334},
      {1996, 3, 1, 35064 + 1 + 59},  // no extra day for 29 February
      {1993, 13, 5, 33968 + 5},      // a month outside 1 to 12 adds nothing
      {2080, 1, 1, (65745 + 1) & 0xFFFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DayNumber(c.year, c.month, c.day), c.expected) << c.year << "-" << c.month << "-" << c.day;
}

TEST_F(PcBoardTest, CompanionFilesAreFoundInAnyCase) {
  for (const char* name : {"PCBOARD.SYS", "USERS", "USERS.SYS", "PCBOARD.DAT"}) fs::remove(Path(name));
  WriteFile(Path("pcboard.sys"), sys_);
  WriteFile(Path("users"), users_);
  WriteFile(Path("users.sys"), users_sys_);
  std::string dat;
  for (const std::string& line : dat_) dat += line + "\r\n";
  WriteFile(Path("pcboard.dat"), dat);
  ASSERT_EQ(ReadKind2(), -99);
  EXPECT_EQ(state().UserName, "Ada Lovelace");
  SpendTime();
  ASSERT_EQ(Run(WriteUsersSys), -99);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 4)
      << "patched where they are, no new files";
  EXPECT_EQ(ReadFile(Path("users.sys"))[kUsWritten], 1);
  EXPECT_EQ(ReadFile(Path("users")).substr(kCallerOffset + kUserCity, 11), "Springfield");
}

TEST_F(PcBoardTest, PcbDatFromTheEnvironment) {
  std::string dat;
  for (int i = 1; i <= 119; ++i) dat += (i == 29 ? Path("USERS") : i == 30 ? "/elsewhere/LOG" : "x") + "\r\n";
  WriteFile(Path("other.dat"), dat);
  setenv("PCBDAT", Path("OTHER.DAT").c_str(), 1);
  const int code = ReadKind1();
  unsetenv("PCBDAT");
  ASSERT_EQ(code, -99);
  EXPECT_EQ(state().CallerLogPath, "/elsewhere/LOG");
}

// Bad input at start: each ends the way the board's files call for, with
// every file as it was.
TEST_F(PcBoardTest, BadFilesAtStart) {
  struct Case {
    const char* what;
    std::function<void(PcBoardTest&)> spoil;
    int kind;
    std::string log;     // the error log's first line up to its date
    std::string screen;  // text on the sysop's screen, "" for none
  } cases[] = {
      {"kind 2, PCBOARD.SYS short", [](PcBoardTest& b) { b.sys_.resize(127); }, 2, "Vestibar: ENDED ON ",
       "Error reading PCBOARD.SYS"},
      {"kind 1, PCBOARD.SYS short", [](PcBoardTest& b) { b.sys_.resize(20); }, 1, "Vestibar: ENDED ON ",
       "Error reading PCBOARD.SYS"},
      {"kind 1, no PCBOARD.SYS", [](PcBoardTest& b) { b.sys_.clear(); }, 1, "Vestibar: ERROR #  53  in Line 50 ",
       "File not found"},
      {"kind 2, no PCBOARD.SYS", [](PcBoardTest& b) { b.sys_.clear(); }, 2, "Vestibar: ERROR #  53  in Line 51 ",
       "File not found"},
      {"empty speed", [](PcBoardTest& b) { Put(b.sys_, kSysSpeed, "     "); }, 1, "Vestibar: ENDED ON ", ""},
      {"PCBOARD.DAT of 118 lines", [](PcBoardTest& b) { b.dat_.resize(118); }, 1,
       "Vestibar: ERROR #  62  in Line 52 ", "Input Past End"},
      {"no PCBOARD.DAT", [](PcBoardTest& b) { b.dat_.clear(); }, 2, "Vestibar: ERROR #  53  in Line 52 ",
       "File not found"},
      {"record 0", [](PcBoardTest& b) { Put(b.sys_, kSysUserRecord, Int16(0)); }, 1,
       "Vestibar: ERROR #  63  in Line 53 ", "Bad record number"},
      {"record -1", [](PcBoardTest& b) { Put(b.sys_, kSysUserRecord, Int16(-1)); }, 2,
       "Vestibar: ERROR #  63  in Line 53 ", "Bad record number"},
      {"record past the end", [](PcBoardTest& b) { Put(b.sys_, kSysUserRecord, Int16(4)); }, 1,
       "Vestibar: ERROR #  63  in Line 53 ", "Bad record number"},
      {"users file ends inside the record", [](PcBoardTest& b) { b.users_.resize(799); }, 1,
       "Vestibar: ERROR #  63  in Line 53 ", "Bad record number"},
      {"no users file", [](PcBoardTest& b) { b.dat_[29 - 1] = b.Path("NOUSERS"); }, 1,
       "Vestibar: ERROR #  53  in Line 53 ", "File not found"},
      {"USERS.SYS short", [](PcBoardTest& b) { b.users_sys_.resize(257); }, 2, "Vestibar: ERROR #  62  in Line 54 ",
       "Input Past End"},
      {"no USERS.SYS", [](PcBoardTest& b) { b.users_sys_.clear(); }, 2, "Vestibar: ERROR #  53  in Line 54 ",
       "File not found"},
  };
  for (const Case& c : cases) {
    sys_ = PcbSysImage();
    users_ = Pattern(400, 11) + UserImage() + Pattern(400, 13);
    users_sys_ = UsersSysImage();
    dat_.assign(119, "unused");
    dat_[29 - 1] = Path("USERS");
    dat_[30 - 1] = Path("CALLER");
    c.spoil(*this);
    WriteBoard();
    // An empty image stands for a missing file.
    if (sys_.empty()) fs::remove(Path("PCBOARD.SYS"));
    if (users_sys_.empty()) fs::remove(Path("USERS.SYS"));
    if (dat_.empty()) fs::remove(Path("PCBOARD.DAT"));
    fs::remove(Path("VESTIB.ERR"));
    TestDoor fresh;
    EXPECT_EQ(ReadKind(c.kind, fresh.door), 0) << c.what << ": the program ends";
    EXPECT_EQ(ErrorLog().substr(0, c.log.size()), c.log) << c.what;
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += fresh.door.screen.RowText(row);
    if (!c.screen.empty()) EXPECT_NE(screen.find(c.screen), std::string::npos) << c.what;
    else EXPECT_EQ(screen.find_first_not_of(' '), std::string::npos) << c.what << ": a silent end";
    EXPECT_EQ(File("USERS"), users_) << c.what;
    EXPECT_EQ(File("PCBOARD.SYS"), sys_) << c.what;
  }
}

// Bad values at exit: the writer stops before the first byte is written.
TEST_F(PcBoardTest, BadValuesAtExitLeaveEveryFileAsItWas) {
  struct Case {
    const char* what;
    std::function<void(PcBoardTest&)> spoil;
    int kind;
    std::string log;
  } cases[] = {
      {"level 256", [](PcBoardTest& b) { b.state().SecurityLevel = 256; }, 1, "Vestibar: ERROR #  5  in Line 55 "},
      {"level -1", [](PcBoardTest& b) { b.state().SecurityLevel = -1; }, 2, "Vestibar: ERROR #  5  in Line 55 "},
      {"page length 300", [](PcBoardTest& b) { b.state().DoorSysLine21 = 300; }, 1,
       "Vestibar: ERROR #  5  in Line 55 "},
      {"users file cut since start", [](PcBoardTest& b) { WriteFile(b.Path("USERS"), b.users_.substr(0, 500)); }, 2,
       "Vestibar: ERROR #  63  in Line 55 "},
      {"PCBOARD.SYS gone", [](PcBoardTest& b) { fs::remove(b.Path("PCBOARD.SYS")); }, 1,
       "Vestibar: ERROR #  53  in Line 56 "},
      {"USERS.SYS gone", [](PcBoardTest& b) { fs::remove(b.Path("USERS.SYS")); }, 2,
       "Vestibar: ERROR #  53  in Line 58 "},
  };
  for (const Case& c : cases) {
    WriteBoard();
    fs::remove(Path("VESTIB.ERR"));
    fs::remove(Path("CALLER3"));
    t_.door.state = DoorState{};
    ASSERT_EQ(c.kind == 1 ? ReadKind1() : ReadKind2(), -99) << c.what;
    SpendTime();
    c.spoil(*this);
    const std::string users = File("USERS"), sys = File("PCBOARD.SYS"), users_sys = File("USERS.SYS");
    state().GoodbyeExit = 1;
    EXPECT_EQ(Run(c.kind == 1 ? WritePcbSys : WriteUsersSys), 0) << c.what;
    EXPECT_EQ(ErrorLog().substr(0, c.log.size()), c.log) << c.what;
    EXPECT_EQ(File("USERS"), users) << c.what;
    EXPECT_EQ(File("PCBOARD.SYS"), sys) << c.what;
    EXPECT_EQ(File("USERS.SYS"), users_sys) << c.what;
    EXPECT_FALSE(fs::exists(Path("CALLER3"))) << c.what;
  }
}

// Another program's lock on bytes [start, start + length) of a file (length
// 0: to the end), held until the descriptor is closed. It belongs to the
// open file, so it stands against this process's own record locks too.
int HoldLock(const std::string& path, off_t start, off_t length) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(PcBoardTest, WriterWaitsForTheCallersRecordAlone) {
  ASSERT_EQ(ReadKind1(), -99);
  SpendTime();
  t_.door.lock_wait_limit = std::chrono::seconds(20);

  // Other nodes hold every record around the caller's: no wait at all.
  const int before = HoldLock(Path("USERS"), 0, kCallerOffset);
  const int after = HoldLock(Path("USERS"), kCallerOffset + 400, 0);
  ASSERT_GE(before, 0);
  ASSERT_GE(after, 0);
  state().SecurityLevel = 111;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(WritePcbSys), -99);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "no wait for other records";
  EXPECT_EQ(CallerRecordOnDisk()[kUserLevel], 111);
  close(before);
  close(after);

  // Another node holds the caller's record: nothing is written until it lets go.
  const std::string users = File("USERS"), sys = File("PCBOARD.SYS");
  const int held = HoldLock(Path("USERS"), kCallerOffset, 400);
  ASSERT_GE(held, 0);
  state().SecurityLevel = 112;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(held);  // the lock stays with the parent's descriptor of the open file
    _exit(Run(WritePcbSys) == -99 ? 0 : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(File("USERS"), users) << "nothing written while the record is held";
  EXPECT_EQ(File("PCBOARD.SYS"), sys) << "nor any other file";
  close(held);  // the other node is done
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(CallerRecordOnDisk()[kUserLevel], 112);
}

// A record that another program keeps: the door gives up after the limit,
// before writing anything anywhere, and the log says why.
TEST_F(PcBoardTest, RecordHeldPastTheLimitLeavesEveryFileAsItWas) {
  const struct {
    const char* what;
    const char* file;
    off_t start, length;
    int kind;
  } cases[] = {
      {"the caller's record", "USERS", kCallerOffset, 400, 1},
      {"PCBOARD.SYS, after the users file", "PCBOARD.SYS", 0, 1, 1},
      {"USERS.SYS, the last file", "USERS.SYS", 200, 1, 2},
      {"the caller log", "CALLER3", 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBoard();
    WriteFile(Path("CALLER3"), "");
    fs::remove(Path("VESTIB.ERR"));
    FreshState();
    ASSERT_EQ(c.kind == 1 ? ReadKind1() : ReadKind2(), -99);
    SpendTime();
    state().SecurityLevel = 99;
    state().GoodbyeExit = 1;
    const std::string users = File("USERS"), sys = File("PCBOARD.SYS"), users_sys = File("USERS.SYS");
    const int held = HoldLock(Path(c.file), c.start, c.length);
    ASSERT_GE(held, 0);
    t_.door.lock_wait_limit = std::chrono::milliseconds(300);
    EXPECT_EQ(Run(c.kind == 1 ? WritePcbSys : WriteUsersSys), 0);
    close(held);
    const std::string log = ErrorLog();
    EXPECT_TRUE(log.starts_with("Vestibar: ERROR #  24  in Line ")) << log;
    EXPECT_NE(log.find("\r\nVestibar: " + Path(c.file) + " (bytes "), std::string::npos) << log;
    EXPECT_NE(log.find("stayed locked by another program for 0.3 seconds\r\n"), std::string::npos) << log;
    EXPECT_EQ(File("USERS"), users);
    EXPECT_EQ(File("PCBOARD.SYS"), sys);
    EXPECT_EQ(File("USERS.SYS"), users_sys);
    EXPECT_EQ(File("CALLER3"), "");
  }
}

// Two nodes write their callers' records of one users file again and again
// at the same time; each record ends with its own node's last write and the
// records around them are untouched.
TEST_F(PcBoardTest, TwoNodesWritingOtherRecordsLoseNothing) {
  constexpr int kWrites = 300;
  std::string users = Pattern(400, 11) + UserImage() + UserImage() + Pattern(400, 13);
  WriteFile(Path("USERS"), users);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int record : {2, 3}) {
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 0) _exit(2);  // both start together when the pipe closes
      const std::string node_dir = Path("node" + std::to_string(record));
      fs::create_directory(node_dir);
      std::string sys = PcbSysImage();
      Put(sys, kSysUserRecord, Int16(record));
      WriteFile(node_dir + "/PCBOARD.SYS", sys);
      fs::copy_file(Path("PCBOARD.DAT"), node_dir + "/PCBOARD.DAT");
      state().DropPath = node_dir + "/PCBOARD.SYS";
      if (Run(ReadPcbSys) != -99) _exit(3);
      for (int i = 1; i <= kWrites; ++i) {
        state().TimesOn = static_cast<Integer>(record * 1000 + i);
        state().SecurityLevel = i % 256;
        if (Run(WritePcbSys) != -99) _exit(4);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  std::string expected = users;
  for (int record : {2, 3}) {
    const long long at = (record - 1) * 400;
    Put(expected, at + kUserCity, Padded("Springfield", 24));
    Put(expected, at + kUserLevel, Byte(kWrites % 256));
    Put(expected, at + kUserTimesOn, Int16(record * 1000 + kWrites));
  }
  EXPECT_EQ(Difference(File("USERS"), expected), "");
}

}  // namespace
}  // namespace vestibar
