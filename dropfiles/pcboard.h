// PCBoard's drop files: PCBOARD.SYS (kind 1) or USERS.SYS (kind 2), with
// PCBOARD.DAT, the users file and the caller log beside them.
//
// These are record files. The readers keep the records they read as images
// in the door state (PcbSysRecord, PcbUserRecord, UsersSysRecord); the
// writers patch only their own fields into those images and write each one
// back in place, at its offset, in a single write under a byte-range lock of
// the record. Every byte the door does not own goes back exactly as it came,
// and other nodes writing other records of the users file lose nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/door.h"

namespace vestibar {

// The line numbers the error log shows for failures in these files.
inline constexpr int kPcbSysCheckLine = 50;     // PCBOARD.SYS missing (kind 1)
inline constexpr int kPcbSysReadLine = 51;      // PCBOARD.SYS opened and read
inline constexpr int kPcbDatReadLine = 52;      // PCBOARD.DAT missing or short
inline constexpr int kUsersFileReadLine = 53;   // the caller's users-file record read
inline constexpr int kUsersSysReadLine = 54;    // USERS.SYS read
inline constexpr int kUsersFileWriteLine = 55;  // the caller's record written back
inline constexpr int kPcbSysWriteLine = 56;     // PCBOARD.SYS written back
inline constexpr int kCallerLogLine = 57;       // the caller log appended to
inline constexpr int kUsersSysWriteLine = 58;   // USERS.SYS written back

// Record lengths of the files.
inline constexpr int kPcbSysRecordBytes = 128;
inline constexpr int kPcbUserRecordBytes = 400;
inline constexpr int kUsersSysRecordBytes = 258;
inline constexpr int kCallerLogRecordBytes = 64;

// The day number PCBoard keeps dates as: 1 for 1 January 1900, leap days
// counted as quarter days; the low 16 bits of it, as the 2-byte field holds it.
std::uint16_t DayNumber(int year, int month, int day);

// Kind 1: PCBOARD.SYS at DropPath, then PCBOARD.DAT and the caller's record.
void ReadPcbSys(Door& door);
// Kind 2: PCBOARD.SYS beside USERS.SYS, PCBOARD.DAT, the caller's record, then
// USERS.SYS (DropPath) itself.
void ReadUsersSys(Door& door);
// PCBOARD.DAT ($PCBDAT, else beside the drop file): the users file, the
// caller log and the after-call flag's default.
void ReadPcbDat(Door& door);
// Kind 1 at exit: the caller's record, PCBOARD.SYS, and on a goodbye the
// caller log.
void WritePcbSys(Door& door);
// Kind 2 at exit: the caller's record, PCBOARD.SYS, on a remote goodbye the
// caller log, then USERS.SYS.
void WriteUsersSys(Door& door);
// The four lines of a goodbye at the end of the node's caller log.
void AppendCallerLog(Door& door);

}  // namespace vestibar
