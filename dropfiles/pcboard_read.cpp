// Reading PCBoard's files at start: PCBOARD.SYS, PCBOARD.DAT, the caller's
// record of the users file and, for kind 2, USERS.SYS.
#include <cctype>
#include <cstdlib>
#include <span>

#include "base/door_error.h"
#include "door/files.h"
#include "door/vestib.h"
#include "dropfiles/dropfile.h"
#include "dropfiles/pcboard.h"
#include "dropfiles/pcboard_file.h"
#include "screen/errortrap.h"

namespace vestibar {

using namespace pcboard;

namespace {

constexpr int kPcbDatLines = 119;
constexpr int kUsersFilePathLine = 29;
constexpr int kCallerLogPathLine = 30;
constexpr int kExitFlagLine = 78;

// Text fields of the caller's users-file record and whether the door keeps
// them stripped of spaces (else all their characters). Kind 1 reads them
// all; kind 2 only those marked `both_kinds` (the rest come from USERS.SYS).
struct UserText {
  int offset;
  int width;
  std::string DoorState::*field;
  bool strip;
  bool both_kinds;
};
constexpr UserText kUserTexts[] = {
    {25, 24, &DoorState::DoorSysLine11, true, false},
    {61, 13, &DoorState::DoorSysLine13, true, false},
    {74, 13, &DoorState::DoorSysLine12, true, false},
    {98, 1, &DoorState::DoorSysLine22, false, false},
    {99, 1, &DoorState::DoorSysLine27, false, false},
    {101, 6, &DoorState::DoorSysLine43, false, true},
    {123, 30, &DoorState::DoorSysLine50, false, false},
    {185, 6, &DoorState::DoorSysLine25, false, true},
};

// Upper case as the board's BASIC has it: the letters a to z only.
std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Ends the program without an error number: the board left a PCBOARD.SYS
// that does not hold a whole record.
[[noreturn]] void ShortPcbSys(Door& door, const std::string& path) {
  if (door.console) door.console->Beep();
  door.screen.Write("Error reading PCBOARD.SYS");
  WaitSecondsOrKey(door, 4);
  door.config.Close();
  EndOnFailure(door, "the drop file " + path + " is shorter than one PCBOARD.SYS record");
}

// Reads record 1 of PCBOARD.SYS into the image; a file shorter than one
// record takes the short-file way out.
void ReadPcbSysRecord(Door& door, const std::string& path) {
  const std::string found = FindIgnoringCase(path);
  RecordFile file(found, RecordFile::Mode::kRead, kPcbSysReadLine, RecordLockWatch(door));
  if (!file.ReadAt(0, door.state.PcbSysRecord)) ShortPcbSys(door, found);
}

// The fields of PCBOARD.SYS that both kinds take. No speed means the board
// has no caller for the door: the program ends at once, silently.
void TakePcbSysFields(Door& door) {
  DoorState& s = door.state;
  const std::span<const std::uint8_t> r = s.PcbSysRecord;
  s.BaudRate = UpperAscii(StripSpaces(FieldText(r, 18, 5)));
  if (s.BaudRate.empty()) {
    door.config.Close();
    EndOnFailure(door, "PCBOARD.SYS names no caller: its speed field is empty");
  }
  s.DisplayOn = FieldText(r, 0, 2) == "-1" ? kOn : 0;
  s.PrintToggle = FieldText(r, 2, 2) == "-1" ? kOn : 0;
  s.PageToggle = FieldText(r, 4, 2) == "-1" ? kOn : 0;
  s.AlarmToggle = FieldText(r, 6, 2) == "-1" ? kOn : 0;
  s.PcbExitFlag = FieldText(r, 8, 1);
  s.ErrorCorrected = FieldText(r, 9, 2) == "-1" ? kYes : 0;
  const bool graphics = FieldText(r, 11, 1) == "Y";
  s.Graphics = graphics ? kOn : 0;
  s.GraphicsText = graphics ? "Y" : "N";
  s.UserRecord = FieldInteger(r, 23);
  s.FirstName = StripSpaces(FieldText(r, 25, 15));
  s.LogonMinute = FieldInteger(r, 52);
  s.LogonTime = FieldText(r, 56, 5);
  s.TimeAllowed = FieldInteger(r, 109);
  s.Node = r[111];
  const char port = static_cast<char>(r[125]);
  s.ComPort = port >= '0' && port <= '9' ? static_cast<Integer>(port - '0') : 0;
}

// Reads the caller's record (UserRecord) of the users file into its image.
void ReadUserRecord(Door& door) {
  DoorState& s = door.state;
  if (s.UserRecord < 1)
    throw DoorError(kErrBadRecordNumber, kUsersFileReadLine, "users file record below 1");
  RecordFile file(BoardFileName(s.UsersFilePath), RecordFile::Mode::kRead, kUsersFileReadLine, RecordLockWatch(door));
  const long long offset = static_cast<long long>(s.UserRecord - 1) * kPcbUserRecordBytes;
  // A record past the end would be made up from nothing and written back as
  // a new record at exit: the caller has no record there, so the door stops.
  if (!file.ReadAt(offset, s.PcbUserRecord))
    throw DoorError(kErrBadRecordNumber, kUsersFileReadLine, "users file ends before the caller's record");
}

// The fields of the users-file record that the kind reads.
void TakeUserFields(DoorState& s, bool kind1) {
  const std::span<const std::uint8_t> r = s.PcbUserRecord;
  for (const UserText& t : kUserTexts) {
    if (!kind1 && !t.both_kinds) continue;
    const std::string text = FieldText(r, t.offset, t.width);
    s.*t.field = t.strip ? StripSpaces(text) : text;
  }
  // YYMMDD becomes MM-DD-YY.
  const std::string date = StripSpaces(FieldText(r, 87, 6));
  const std::string last_two = date.size() >= 2 ? date.substr(date.size() - 2) : date;
  s.UserDate = Mid(date, 3, 2) + "-" + last_two + "-" + Mid(date, 1, 2);
  if (!kind1) return;
  s.SecurityLevel = r[107];
  s.TimesOn = FieldInteger(r, 108);
  s.DoorSysLine21 = r[110];
  s.Uploads = FieldInteger(r, 111);
  s.Downloads = FieldInteger(r, 113);
}

// USERS.SYS, the first 258 bytes: the caller as the board sees him now.
void ReadUsersSysRecord(Door& door) {
  DoorState& s = door.state;
  RecordFile file(FindIgnoringCase(s.DropPath), RecordFile::Mode::kRead, kUsersSysReadLine, RecordLockWatch(door));
  if (!file.ReadAt(0, s.UsersSysRecord))
    throw DoorError(kErrInputPastEnd, kUsersSysReadLine, "USERS.SYS shorter than its record");
  const std::span<const std::uint8_t> r = s.UsersSysRecord;
  s.UserName = CleanNulText(FieldText(r, 40, 26));
  s.DoorSysLine11 = CleanNulText(FieldText(r, 66, 25));
  s.DoorSysLine14 = CleanNulText(FieldText(r, 91, 13));
  s.DoorSysLine13 = StripSpaces(FieldText(r, 104, 14));
  s.DoorSysLine12 = StripSpaces(FieldText(r, 118, 14));
  s.DoorSysLine22 = r[140] == 1 ? "Y" : "N";
  s.DoorSysLine27 = FieldText(r, 141, 1);
  s.SecurityLevel = FieldInteger(r, 145);
  s.TimesOn = FieldInteger(r, 147);
  s.DoorSysLine21 = r[149];
  s.Uploads = FieldInteger(r, 150);
  s.Downloads = FieldInteger(r, 152);
  s.DoorSysLine50 = CleanNulText(FieldText(r, 158, 31));
  s.UsersSysMinutes = FieldInteger(r, 220);
}

}  // namespace

void ReadPcbDat(Door& door) {
  DoorState& s = door.state;
  const char* env = std::getenv("PCBDAT");
  std::string path;
  if (env && *env) path = env;
  else if (s.DropType == kDropUsersSys) path = Beside(s.DropPath, 9, "PCBOARD.DAT");
  else path = Beside(s.DropPath, 3, "DAT");
  path = FindIgnoringCase(path);
  // A missing PCBOARD.DAT is a plain run-time error, without the drop-file
  // message that CheckDropFile would show first.
  if (FileExists(path) == 0) throw DoorError(kErrFileNotFound, kPcbDatReadLine, "cannot open " + path);
  const DropLines lines = ReadDropLines(door, path, kPcbDatLines, kPcbDatReadLine, true);
  if (lines.Count() < kPcbDatLines)
    throw DoorError(kErrInputPastEnd, kPcbDatReadLine, "PCBOARD.DAT has fewer than 119 lines");
  s.UsersFilePath = lines.Line(kUsersFilePathLine);
  s.CallerLogPath = lines.Line(kCallerLogPathLine);
  const bool blank = s.PcbExitFlag.empty() || s.PcbExitFlag == " ";
  if (blank && ParseNumber(lines.Line(kExitFlagLine)) == -1) s.PcbExitFlag = "X";
}

void ReadPcbSys(Door& door) {
  DoorState& s = door.state;
  s.DropType = kDropPcbSys;
  CheckDropFile(door, FindIgnoringCase(s.DropPath), kPcbSysCheckLine);
  ReadPcbSysRecord(door, s.DropPath);
  TakePcbSysFields(door);
  s.UserName = StripSpaces(FieldText(s.PcbSysRecord, 84, 25));
  ReadPcbDat(door);
  ReadUserRecord(door);
  TakeUserFields(s, true);
}

void ReadUsersSys(Door& door) {
  DoorState& s = door.state;
  s.DropType = kDropUsersSys;
  ReadPcbSysRecord(door, Beside(s.DropPath, 9, "PCBOARD.SYS"));
  TakePcbSysFields(door);
  ReadPcbDat(door);
  ReadUserRecord(door);
  TakeUserFields(s, false);
  ReadUsersSysRecord(door);
}

}  // namespace vestibar
