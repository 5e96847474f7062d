// The door state: one plain record of everything the door knows about the
// caller, the line, the clock and its own switches.
//
// Field names are the door's own, so that the drop-file readers and writers
// read like their file layouts. Types follow the original value types:
// Integer is 16-bit signed, Long 32-bit signed, strings are CP437 byte strings.
// Every number starts at 0 and every string empty.
//
// Truth values keep two conventions, each field its own:
//   -1 on / 0 off: DisplayOn, PrintToggle, PageToggle, AlarmToggle, Graphics, AnsiOk
//    1 on / 0 off: Local, GoodbyeExit, HelpShown, CarrierWatch, CarrierDropped,
//                  FossilMode, ChatActive, NoInputNewline, RawNextOutput, ArrowKeysToApp
// ErrorCorrected counts as on when not 0 (readers store 1 or -1 by kind).
//
// "carried" fields are drop-file values the door never interprets; they are
// kept only so that the writer can put them back where they came from.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace vestibar {

using Integer = std::int16_t;
using Long = std::int32_t;

// A count narrowed to a 16-bit field without wrapping round.
inline Integer SaturatedInteger(long value) {
  return static_cast<Integer>(std::clamp(value, -32768L, 32767L));
}

// Which drop file was read; DoorExit picks the writer by it.
enum DropKind : Integer {
  kDropNone = 0,      // started with LOCAL on the command line
  kDropPcbSys = 1,    // PCBOARD.SYS (with the users file and PCBOARD.DAT)
  kDropUsersSys = 2,  // USERS.SYS (with PCBOARD.SYS and the users file)
  kDropDoorSys = 3,
  kDropCallInfo = 4,
  kDropChainTxt = 5,  // not written back
  kDropDorInfo = 6,
  kDropSfDoors = 7,
  kDropUserInfo = 8,  // DOOR.SYS of the same directory is read first
  kDropGtUser = 9,    // not written back
  kDropTribbs = 10,
  kDropDoor32 = 11,   // DOOR32.SYS: names the caller's socket or handle; not written back
};

inline constexpr Integer kOn = -1;   // value of a -1/0 flag when on
inline constexpr Integer kYes = 1;   // value of a 1/0 flag when on

struct DoorState {
  Integer UserInfoLine11 = 0;  // carried: USERINFO.DAT line 11
  std::string DoorSysLine36;  // carried: DOOR.SYS line 36, USERINFO.DAT line 15
  std::string CallInfoLine32;  // carried: CALLINFO.BBS line 32
  std::string SfDoorsLine10;  // carried: SFDOORS.DAT line 10
  std::string DoorSysLine39;  // carried: DOOR.SYS line 39, USERINFO.DAT line 4
  Integer CarrierWatch = 0;  // 1 = a carrier loss ends the door; DoorStart sets 1
  Integer UserInfoLine13 = 0;  // carried: USERINFO.DAT line 13
  // the connection speed as text (for example "2400"); "LOCAL" means local mode
  std::string BaudRate;
  // a second speed text that some drop files carry (the port speed); "LOCAL" in a local start
  std::string PortSpeed;
  // the speed line as read (DORINFOx.DEF line 5, CHAIN.TXT line 20); BaudRate is derived from it
  std::string BaudLine;
  Integer DoorSysLine41 = 0;  // carried: DOOR.SYS line 41
  std::string SfDoorsLine9;  // carried: SFDOORS.DAT line 9
  std::string BbsName;  // name of the BBS (configuration line 2; "Local" in a local start)
  std::string DorInfoLine1;  // carried: DORINFOx.DEF line 1, TRIBBS.SYS line 17
  std::string DoorSysLine32;  // carried: DOOR.SYS line 32, CALLINFO.BBS line 30, TRIBBS.SYS line 10
  Integer AlarmToggle = 0;  // caller alarm toggle, -1/0; shown as "F7=Alarm[ ]"
  std::string CallerLogPath;  // PCBoard caller log file (PCBOARD.DAT line 30)
  // carried: DOOR.SYS line 11 and the matching line or offset of CALLINFO.BBS, DORINFOx.DEF, TRIBBS.SYS, SFDOORS.DAT and the PCBoard files
  std::string DoorSysLine11;
  std::string UserInfoLine9;  // carried: USERINFO.DAT line 9
  Integer ComPort = 0;  // serial port number, 1 to 15; 0 when the drop file names no usable port
  std::string DoorSysLine23;  // carried: DOOR.SYS line 23, CALLINFO.BBS line 12
  std::string CallInfoLine28;  // carried: CALLINFO.BBS line 28
  Long DoorSysLine31 = 0;  // carried: DOOR.SYS line 31, CALLINFO.BBS line 14, SFDOORS.DAT line 27
  std::string CallInfoLine27;  // carried: CALLINFO.BBS line 27, USERINFO.DAT line 3
  Integer DisplayOn = 0;  // local screen output on (-1) or off (0); "F9=Display"
  Long SfDoorsLine25 = 0;  // carried: SFDOORS.DAT line 25
  Long DoorSysLine47 = 0;  // carried: DOOR.SYS line 47, CALLINFO.BBS line 13, SFDOORS.DAT line 26
  Long UserInfoLine17 = 0;  // carried: USERINFO.DAT line 17
  Long UserInfoLine18 = 0;  // carried: USERINFO.DAT line 18
  // carried: USERINFO.DAT line 16; DoorExit puts "Y" here on a goodbye exit
  std::string UserInfoLine16;
  std::string CallInfoLine36;  // carried: CALLINFO.BBS line 36, USERINFO.DAT line 14
  Integer DoorSysLine51 = 0;  // carried: DOOR.SYS line 51
  std::string DorInfoLine13;  // carried: DORINFOx.DEF line 13, SFDOORS.DAT line 33
  Long Downloads = 0;  // second number of "Up:Dn=" on the status line
  // error-correcting connection when not 0; adds "E" after the speed on the status line
  Integer ErrorCorrected = 0;
  std::string CallInfoLine10;  // carried: CALLINFO.BBS line 10, USERINFO.DAT line 7
  std::string DoorSysLine37;  // carried: DOOR.SYS line 37
  // the door's short name, set by the application; base name of its own files
  std::string DoorFileName;
  std::string DoorSysLine24;  // carried: DOOR.SYS line 24
  // carried: DOOR.SYS line 22, CALLINFO.BBS line 19, TRIBBS.SYS line 5, PCBoard users record offset 98, USERS.SYS offset 140
  std::string DoorSysLine22;
  std::string DoorSysLine25;  // carried: DOOR.SYS line 25, PCBoard users record offset 185 (YYMMDD)
  Long SfDoorsLine16 = 0;  // carried: SFDOORS.DAT line 16
  // caller's first name; if a reader leaves it empty, DoorStart takes UserName up to its first space
  std::string FirstName;
  // 1 when the command line holds "/FD": the serial link is opened through a FOSSIL driver
  Integer FossilMode = 0;
  std::string SfDoorsLine18;  // carried: SFDOORS.DAT line 18
  // caller's terminal understands ANSI (-1) or not (0); status line shows "G" or "A"
  Integer AnsiOk = 0;
  // 1 for a UTF-8 caller, whose link lets only CP437 characters through; while it is 0 DoorInput refuses characters above 127
  Integer HighAsciiOk = 0;
  // carried: DOOR.SYS line 12 and the matching line or offset of CALLINFO.BBS, TRIBBS.SYS, SFDOORS.DAT and the PCBoard files
  std::string DoorSysLine12;
  // interrupt line of the serial port from the command line; 0 = the port's default
  Integer IrqNumber = 0;
  Integer UserInfoLine10 = 0;  // carried: USERINFO.DAT line 10
  std::string SfDoorsLine23;  // carried: SFDOORS.DAT line 23
  std::string SfDoorsLine22;  // carried: SFDOORS.DAT line 22
  std::string CallInfoLine24;  // carried: CALLINFO.BBS line 24
  // a date of the caller, stored as month-day-year text MM-DD-YY; the status line shows it in parentheses
  std::string UserDate;
  // carried: CALLINFO.BBS line 18 as read (UserDate is derived from it)
  std::string CallInfoLine18;
  // carried: DOOR.SYS line 43, CALLINFO.BBS line 21, USERINFO.DAT line 19, PCBoard users record offset 101
  std::string DoorSysLine43;
  // caller's security level; "Sec(" on the status line; the sysop's level keys add or take 1
  Long SecurityLevel = 0;
  Integer Local = 0;  // 1 = local mode (no serial I/O at all), 0 = remote
  // time of the caller's logon as HH:MM text; status line row 24 at the right
  std::string LogonTime;
  Integer LogonMinute = 0;  // LogonTime as minutes after midnight
  Long SfDoorsLine15 = 0;  // carried: SFDOORS.DAT line 15 (seconds after midnight)
  std::string CallInfoLine11;  // carried: CALLINFO.BBS line 11, USERINFO.DAT line 6
  std::string SfDoorsLine20;  // carried: SFDOORS.DAT line 20
  Integer DoorSysLine46 = 0;  // carried: DOOR.SYS line 46
  Integer DoorSysLine42 = 0;  // carried: DOOR.SYS line 42
  std::string ConnectText;  // carried: CALLINFO.BBS line 33
  Integer Graphics = 0;  // colour output wanted (-1) or plain (0)
  Integer DoorSysLine52 = 0;  // carried: DOOR.SYS line 52
  std::string UserName;  // caller's full name; "SysOp" in a local start
  std::string DoorSysLine40;  // carried: DOOR.SYS line 40, DORINFOx.DEF line 6
  // 1 once a carrier loss has been handled while CarrierWatch was 0; DoorStart sets 0
  Integer CarrierDropped = 0;
  Integer Node = 0;  // node number, 1 or more
  std::string SfDoorsLine19;  // carried: SFDOORS.DAT line 19
  Integer PageToggle = 0;  // sysop page bell toggle, -1/0; "F4=Page[ ]"
  // carried: DOOR.SYS line 21, CALLINFO.BBS line 23, PCBoard users record offset 110, USERS.SYS offset 149
  Integer DoorSysLine21 = 0;
  std::string CommandLine;  // the door's command line, then cut to the configuration file name
  Integer DoorSysLine3 = 0;  // carried: DOOR.SYS line 3
  // carried: DOOR.SYS line 14 and the matching line or offset of CALLINFO.BBS, SFDOORS.DAT, TRIBBS.SYS and USERS.SYS
  std::string DoorSysLine14;
  std::string DoorSysLine34;  // carried: DOOR.SYS line 34
  std::string DoorSysLine33;  // carried: DOOR.SYS line 33
  Integer PrintToggle = 0;  // printer toggle, -1/0; "F3=Print[ ]"
  std::string DoorName;  // the door's display name, set by the application
  // carried: DOOR.SYS line 27, CALLINFO.BBS line 20, PCBoard users record offset 99, USERS.SYS offset 141
  std::string DoorSysLine27;
  std::string InputLine;  // the last line typed, as returned by DoorInput
  std::string TribbsLine15;  // carried: TRIBBS.SYS line 15
  std::string UserInfoLine12;  // carried: USERINFO.DAT line 12
  Long SfDoorsLine8 = 0;  // carried: SFDOORS.DAT line 8
  std::string DropPath;  // full path of the drop file (configuration line 1)
  std::string SysopFirstName;  // configuration line 3
  // PCBoard after-call flag, one character: " " none, "N" next caller, "X" exit to DOS; shown on the status line
  std::string PcbExitFlag;
  // 1 = DoorInput returns the arrow keys as words instead of treating them as sysop time and level keys; DoorStart sets 0
  Integer ArrowKeysToApp = 0;
  std::string SysopLastName;  // configuration line 4
  // sysop's name: configuration lines 3 and 4 joined by a space; TRIBBS.SYS line 18
  std::string SysopName;
  std::string SfDoorsLine17;  // carried: SFDOORS.DAT line 17
  Integer DropType = 0;  // kind of drop file, see DropKind
  Integer SfDoorsLine14 = 0;  // carried: SFDOORS.DAT line 14
  std::string DoorSysLine45;  // carried: DOOR.SYS line 45
  // minutes the caller has left, never below 0 (derived by the status line's time bookkeeping)
  Integer TimeLeft = 0;
  std::string CallInfoLine34;  // carried: CALLINFO.BBS line 34
  Integer IdleSeconds = 0;  // keyboard inactivity limit in seconds; the application sets 240
  Integer TimesOn = 0;  // number of calls; "Times On=" on the status line
  // minutes since the caller's logon (derived by the status line's time bookkeeping)
  Integer MinutesUsed = 0;
  Long CallInfoLine16 = 0;  // carried: CALLINFO.BBS line 16
  Long DoorSysLine30 = 0;  // carried: DOOR.SYS line 30, CALLINFO.BBS line 15, SFDOORS.DAT line 28
  Long DoorSysLine49 = 0;  // carried: DOOR.SYS line 49, SFDOORS.DAT line 30
  Long DoorSysLine48 = 0;  // carried: DOOR.SYS line 48, SFDOORS.DAT line 29
  Long Uploads = 0;  // first number of "Up:Dn=" on the status line
  // carried: DOOR.SYS line 50, PCBoard users record offset 123, USERS.SYS offset 158
  std::string DoorSysLine50;
  Integer UserRecord = 0;  // the caller's record number in the PCBoard users file
  std::string UsersFilePath;  // the PCBoard users file (PCBOARD.DAT line 29)
  std::string DoorVersion;  // the door's version text, set by the application
  // carried: DOOR.SYS line 13, PCBoard users record offset 61, USERS.SYS offset 104
  std::string DoorSysLine13;
  Integer UsersSysMinutes = 0;  // USERS.SYS 2-byte count at offset 220, as read
  Integer HelpShown = 0;  // 1 while the sysop key help replaces the status rows
  std::string BackSpaceChar;  // the backspace character (byte 8)
  Integer ChatActive = 0;  // 1 while sysop chat runs
  // the port as text as read (DOOR.SYS line 1, CALLINFO.BBS line 29, DORINFOx.DEF line 4; configuration line 5 for GTUSER.BBS)
  std::string ComName;
  std::string DoorSysLine2;  // DOOR.SYS line 2 as read
  std::string CrLf;  // carriage return and line feed (bytes 13, 10)
  Integer LastKeyCode = 0;  // code of the last key handled
  // minutes since DoorStartMinute (derived by the status line's time bookkeeping)
  Integer MinutesInDoor = 0;
  Integer NoInputNewline = 0;  // 1 = the next return from DoorInput prints no new line
  std::string EscChar;  // the escape character (byte 27)
  // the graphics setting as text ("Y"/"N" for the PCBoard files; the drop-file line otherwise)
  std::string GraphicsText;
  Integer GoodbyeExit = 0;  // 1 when the door ends through the goodbye choice
  // seconds after midnight of the last keystroke, for the inactivity watch
  Long LastKeySeconds = 0;
  // minutes the caller had left when the door started; 999 in a local start
  Integer TimeAllowed = 0;
  // caller's last name where a drop file gives it separately (DORINFOx.DEF, GTUSER.BBS)
  std::string LastName;
  Integer DoorStartMinute = 0;  // minute after midnight at which the door started
  std::string DoorSysLine18;  // DOOR.SYS line 18 as read; written from TimeLeft
  std::string SpaceChar;  // one space (byte 32)
  Integer FossilStatus = 0;  // answer word of the FOSSIL open; 0x1954 means a driver is present
  // minutes taken off the caller's allowance by the sysop: the sysop's time keys add or subtract 5; 0 at start
  Integer TimeAdjust = 0;
  std::string DropPathSave;  // DropPath kept while DOOR.SYS is read for a USERINFO.DAT drop file
  std::string DorInfoLine2;  // carried: DORINFOx.DEF line 2
  std::string DorInfoLine3;  // carried: DORINFOx.DEF line 3
  std::string DoorSysLine35;  // carried: DOOR.SYS line 35
  // 1 = the next Display call prints its text without markup; Display clears it
  Integer RawNextOutput = 0;
  Integer CursorRow = 0;  // screen row where the next output goes, kept by the output routines
  Integer CursorCol = 0;  // screen column where the next output goes, kept by the output routines

  // Record images kept between reading and writing the PCBoard files.
  std::array<std::uint8_t, 128> PcbSysRecord{};    // first record of PCBOARD.SYS as read
  std::array<std::uint8_t, 400> PcbUserRecord{};   // caller's users-file record as read
  std::array<std::uint8_t, 258> UsersSysRecord{};  // first 258 bytes of USERS.SYS as read
  std::array<std::uint8_t, 128> PcbLogoffRecord{}; // built by the writer on a goodbye exit
  std::array<std::uint8_t, 64> CallerLogRecord{};  // one line of the caller log

  bool operator==(const DoorState&) const = default;
};

}  // namespace vestibar
