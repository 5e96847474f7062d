// Writing PCBoard's files back at exit: the images read at start with the
// door's fields patched in, each written over its own record in place.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/door_clock.h"
#include "base/door_error.h"
#include "door/files.h"
#include "dropfiles/dropfile.h"
#include "dropfiles/pcboard.h"
#include "dropfiles/pcboard_file.h"

namespace vestibar {

using namespace pcboard;

namespace {

using UserImage = std::array<std::uint8_t, kPcbUserRecordBytes>;
using PcbSysImage = std::array<std::uint8_t, kPcbSysRecordBytes>;
using UsersSysImage = std::array<std::uint8_t, kUsersSysRecordBytes>;

// The caller log's four lines of a goodbye, one 64-byte record each.
constexpr int kCallerLogRecords = 4;
using CallerLogImage = std::array<std::uint8_t, kCallerLogRecords * kCallerLogRecordBytes>;

// Days before the first of each month; 29 February is in the quarter days.
constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// A level or count stored as one byte; anything else is the run-time error
// that CHR$ gives, raised before any file is touched.
std::uint8_t ByteOf(long value) {
  if (value < 0 || value > 255)
    throw DoorError(kErrIllegalFunctionCall, kUsersFileWriteLine, "value does not fit one byte");
  return static_cast<std::uint8_t>(value);
}

// The node's caller log: the log's name from PCBOARD.DAT and the node number.
// The log's name from PCBOARD.DAT with the node number after it. Blanks
// around the name meant nothing to DOS; here they would be part of it.
std::string CallerLogPathOf(const DoorState& s) {
  const std::string path = StripSpaces(s.CallerLogPath);
  return BoardFileName(s.Node > 0 ? path + Decimal(s.Node) : path);
}

// The day number of a YYMMDD text, as the board keeps dates.
std::uint16_t DayNumberOfYymmdd(const std::string& yymmdd) {
  return DayNumber(1900 + ToInteger(ParseNumber(Mid(yymmdd, 1, 2))), ToInteger(ParseNumber(Mid(yymmdd, 3, 2))),
                   ToInteger(ParseNumber(Mid(yymmdd, 5, 2))));
}

// The caller's users-file record with the door's fields stored.
UserImage PatchedUserRecord(const DoorState& s) {
  UserImage r = s.PcbUserRecord;
  // Both byte fields first: a value that cannot be stored stops the writer
  // while nothing has been written.
  r[107] = ByteOf(s.SecurityLevel);
  r[110] = ByteOf(s.DoorSysLine21);
  PutText(r, 25, 24, s.DoorSysLine11);
  PutText(r, 61, 13, s.DoorSysLine13);
  PutText(r, 74, 13, s.DoorSysLine12);
  // MM-DD-YY back to YYMMDD.
  PutText(r, 87, 6, Mid(s.UserDate, 7, 2) + Mid(s.UserDate, 1, 2) + Mid(s.UserDate, 4, 2));
  PutText(r, 98, 1, s.DoorSysLine22);
  PutText(r, 99, 1, s.DoorSysLine27);
  PutText(r, 101, 6, s.DoorSysLine43);
  PutInteger(r, 108, s.TimesOn);
  PutInteger(r, 111, s.Uploads);
  PutInteger(r, 113, s.Downloads);
  PutText(r, 123, 30, s.DoorSysLine50);
  PutText(r, 185, 6, s.DoorSysLine25);
  return r;
}

// The four toggles and the after-call flag, where both PCBOARD.SYS records
// put them.
void PutToggles(std::span<std::uint8_t> r, const DoorState& s) {
  PutToggle(r, 0, s.DisplayOn);
  PutToggle(r, 2, s.PrintToggle);
  PutToggle(r, 4, s.PageToggle);
  PutToggle(r, 6, s.AlarmToggle);
  PutText(r, 8, 1, s.PcbExitFlag);
}

// PCBOARD.SYS after a normal exit: the record read with the door's fields.
PcbSysImage PatchedPcbSysRecord(const DoorState& s, bool kind1) {
  PcbSysImage r = s.PcbSysRecord;
  PutToggles(r, s);
  PutText(r, 11, 1, s.GraphicsText);
  PutInteger(r, 54, s.MinutesUsed);
  if (kind1) PutText(r, 80, 4, StripSpaces(FieldText(r, 80, 4)));
  PutInteger(r, 109, s.TimeLeft);
  return r;
}

// PCBOARD.SYS after a goodbye: nothing of the record read survives.
PcbSysImage LogoffRecord(const DoorState& s) {
  PcbSysImage r;
  r.fill(' ');
  PutToggles(r, s);
  return r;
}

// USERS.SYS with the door's fields: the time the caller spent, his level,
// and the flag that tells the board the door has written it.
UsersSysImage PatchedUsersSysRecord(Door& door) {
  const DoorState& s = door.state;
  UsersSysImage r = s.UsersSysRecord;
  const ClockReading now = door.clock->Now();
  const bool goodbye = s.GoodbyeExit == 1;
  r[39] = 1;
  if (goodbye) PutInteger(r, 132, DayNumber(now.year, now.month, now.day));
  PutText(r, 134, 6, TimeText(door).substr(0, 5) + " ");
  PutInteger(r, 145, s.SecurityLevel);
  PutInteger(r, 220, static_cast<long>(s.TimeAdjust) + s.UsersSysMinutes + (goodbye ? s.MinutesUsed : 0));
  PutInteger(r, 222, DayNumberOfYymmdd(s.DoorSysLine25));
  return r;
}

// The four caller-log records of a goodbye, each 62 characters and CR LF.
CallerLogImage CallerLogRecords(Door& door) {
  DoorState& s = door.state;
  const std::string date = DateText(door);  // MM-DD-YYYY
  const std::string lines[kCallerLogRecords] = {
      "      Logged off from (" + s.DoorName + ")",
      "      Minutes Used:" + (s.MinutesUsed >= 0 ? std::string(" ") : std::string()) + Decimal(s.MinutesUsed),
      date.substr(0, 6) + date.substr(8, 2) + " (" + TimeText(door).substr(0, 5) + ") (" + Decimal(s.Node) +
          ") " + StripSpaces(s.UserName) + " Off Normally",
      std::string(62, '*'),
  };
  CallerLogImage image;
  for (int i = 0; i < kCallerLogRecords; ++i) {
    const std::span<std::uint8_t> record(image.data() + i * kCallerLogRecordBytes, kCallerLogRecordBytes);
    PutText(record, 0, 62, lines[i]);
    PutText(record, 62, 2, "\r\n");
    std::copy(record.begin(), record.end(), s.CallerLogRecord.begin());
  }
  return image;
}

// Both writers. Every record is built, and every file opened, before the
// first byte is written: a bad level or a file that has gone away stops the
// door with all files as they were. The writes then follow the board's order.
void WritePcBoardFiles(Door& door, bool kind1) {
  DoorState& s = door.state;
  const bool goodbye = s.GoodbyeExit == 1;
  const bool log_call = goodbye && (kind1 || s.Local == 0);
  const std::string pcbsys_path = kind1 ? s.DropPath : Beside(s.DropPath, 9, "PCBOARD.SYS");

  const UserImage user = PatchedUserRecord(s);
  const PcbSysImage pcbsys = goodbye ? LogoffRecord(s) : PatchedPcbSysRecord(s, kind1);
  std::optional<UsersSysImage> users_sys;
  if (!kind1) users_sys = PatchedUsersSysRecord(door);
  std::optional<CallerLogImage> log;
  if (log_call) log = CallerLogRecords(door);

  RecordFile user_file(BoardFileName(s.UsersFilePath), RecordFile::Mode::kWrite, kUsersFileWriteLine,
                       RecordLockWatch(door));
  const long long user_offset = static_cast<long long>(s.UserRecord - 1) * kPcbUserRecordBytes;
  if (s.UserRecord < 1 || !user_file.Holds(user_offset, kPcbUserRecordBytes))
    throw DoorError(kErrBadRecordNumber, kUsersFileWriteLine, "the caller's record has gone from the users file");
  RecordFile pcbsys_file(FindIgnoringCase(pcbsys_path), RecordFile::Mode::kWrite, kPcbSysWriteLine,
                         RecordLockWatch(door));
  std::unique_ptr<RecordFile> users_sys_file;
  if (users_sys)
    users_sys_file = std::make_unique<RecordFile>(FindIgnoringCase(s.DropPath), RecordFile::Mode::kWrite,
                                                  kUsersSysWriteLine, RecordLockWatch(door));
  std::unique_ptr<RecordFile> log_file;
  if (log)
    log_file = std::make_unique<RecordFile>(CallerLogPathOf(s), RecordFile::Mode::kCreate, kCallerLogLine,
                                            RecordLockWatch(door));

  // Every record is held before the first is written: a record another
  // program keeps too long then stops the write-back with nothing written.
  user_file.HoldForWrite(user_offset, kPcbUserRecordBytes);
  pcbsys_file.HoldForWrite(0, kPcbSysRecordBytes);
  if (users_sys_file) users_sys_file->HoldForWrite(0, kUsersSysRecordBytes);
  if (log_file) log_file->HoldForWrite(0, 0);

  user_file.WriteAt(user_offset, user, true);
  s.PcbUserRecord = user;
  pcbsys_file.WriteAt(0, pcbsys, false);
  if (goodbye) s.PcbLogoffRecord = pcbsys;
  else s.PcbSysRecord = pcbsys;
  if (log) log_file->WriteAfterLastRecord(kCallerLogRecordBytes, *log);
  if (users_sys) {
    users_sys_file->WriteAt(0, *users_sys, false);
    s.UsersSysRecord = *users_sys;
  }
}

}  // namespace

std::uint16_t DayNumber(int year, int month, int day) {
  long long n = (static_cast<long long>(year) - 1900) * 36525 / 100;
  n += day;
  if (month >= 1 && month <= 12) n += kDaysBeforeMonth[month - 1];
  return static_cast<std::uint16_t>(static_cast<unsigned long long>(n) & 0xFFFF);
}

void AppendCallerLog(Door& door) {
  const CallerLogImage records = CallerLogRecords(door);
  RecordFile file(CallerLogPathOf(door.state), RecordFile::Mode::kCreate, kCallerLogLine, RecordLockWatch(door));
  file.WriteAfterLastRecord(kCallerLogRecordBytes, records);
}

void WritePcbSys(Door& door) { WritePcBoardFiles(door, true); }

void WriteUsersSys(Door& door) { WritePcBoardFiles(door, false); }

}  // namespace vestibar
