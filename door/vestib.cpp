#include "door/vestib.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/door_clock.h"
#include "base/door_error.h"
#include "door/files.h"
#include "door/link_open.h"
#include "door/text.h"
#include "dropfiles/dropfile.h"
#include "dropfiles/getsys.h"
#include "screen/bigletters.h"
#include "screen/errortrap.h"
#include "screen/statusline.h"

namespace vestibar {

namespace {

// Line numbers the error log shows for start-up failures.
constexpr int kConfigOpenLine = 10;
constexpr int kConfigReadLine = 11;
constexpr int kLinkOpenLine = 16;

// The IRQ switch: "%IRQ%" takes the environment's IRQ; otherwise the number
// in the two characters after the first word that starts with "/" (so
// "/FD /5" gives 0, as it always has). With a "*" and no "/", the first two
// characters of the command line are taken.
Integer IrqFromCommandLine(const Door& door) {
  const auto& args = door.arguments;
  bool has_slash = false, has_star = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    has_slash |= args[i].starts_with("/");
    has_star |= args[i].find('*') != std::string::npos;
  }
  if (!has_slash && !has_star) return 0;
  if (HasCommandWord(door, "%IRQ%")) {
    const char* irq = std::getenv("IRQ");
    return ToInteger(ParseNumber(irq ? irq : ""));
  }
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i].starts_with("/")) return ToInteger(ParseNumber(args[i].substr(1, 2)));
  return args.empty() ? 0 : ToInteger(ParseNumber(args[0].substr(0, 2)));
}

// Replaces the first %NAME% of each of the BBS's node variables, in this
// order, with the variable's value (nothing when unset).
std::string ExpandDropPath(std::string path) {
  for (const char* name : {"PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID"}) {
    const std::string token = std::string("%") + name + "%";
    const auto at = Upper(path).find(token);
    if (at == std::string::npos) continue;
    const char* value = std::getenv(name);
    path.replace(at, token.size(), value ? value : "");
  }
  return path;
}

// Lines of text on the local screen only, at the cursor, in one colour.
void LocalText(Door& door, std::string_view text, std::uint8_t attr) {
  door.screen.SetAttr(attr);
  door.screen.Write(text);
}

[[noreturn]] void NoConfigurationName(Door& door) {
  door.screen.ClearWindow();
  if (door.console) door.console->Beep();
  BigLetters(door, "ERROR!", "#", 8, 20, 207);
  door.screen.MoveCursor(20, 20);
  LocalText(door, "No Configuration file has been specified!", 0x0F);
  WaitSeconds(door, 3);
  EndOnFailure(door, "no configuration file was named on the command line");
}

[[noreturn]] void UnknownDropFile(Door& door) {
  if (door.console) door.console->Beep();
  LocalText(door,
            "\r\nConfiguration error!  You must specify the path to one of the following:\r\n"
            "USERS.SYS, PCBOARD.SYS, DOOR.SYS, DOOR32.SYS, CALLINFO.BBS,\r\n"
            "USERINFO.DAT, DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS\r\n",
            0x0F);
  WaitSeconds(door, 3);
  EndOnFailure(door, "line 1 of the configuration file " + door.state.CommandLine + " names the drop file \"" +
                         door.state.DropPath + "\", a kind the door cannot read (see the list of drop files)");
}

void SetLocalDefaults(Door& door) {
  DoorState& s = door.state;
  s.UserName = "SysOp";
  s.FirstName = "SysOp";
  s.TimeAllowed = 999;
  s.TimesOn = 1;
  s.BbsName = "Local";
  s.ComPort = 1;
  s.Local = 1;
  s.Node = 1;
  s.DisplayOn = kOn;
  s.LogonTime = TimeText(door).substr(0, 5);
  s.LogonMinute = MinuteOfDay(door);
  const std::string date = DateText(door);  // MM-DD-YYYY
  s.UserDate = date.substr(0, 2) + date.substr(3, 2) + date.substr(8, 2);
  s.BaudRate = "LOCAL";
  s.PortSpeed = "LOCAL";
  s.AnsiOk = kOn;
  s.Graphics = kOn;
}

void ReadDoorKitConfig(Door& door) {
  DoorState& s = door.state;
  if (!door.config.Open(s.CommandLine))
    throw SystemError(errno, kConfigOpenLine, "cannot open the configuration file " + s.CommandLine);
  s.DropPath = DropPathOfConfigLine(ReadConfigLine(door, kConfigReadLine));
  s.BbsName = StripSpaces(ReadConfigLine(door, kConfigReadLine));
  s.SysopFirstName = StripSpaces(ReadConfigLine(door, kConfigReadLine));
  s.SysopLastName = StripSpaces(ReadConfigLine(door, kConfigReadLine));
  s.SysopName = s.SysopFirstName + " " + s.SysopLastName;
}

// GTUSER.BBS names neither port nor node: two more configuration lines do.
void ReadGtUserConfig(Door& door) {
  DoorState& s = door.state;
  if (!door.config.AtEnd()) s.ComPort = ToInteger(ParseNumber(ReadConfigLine(door, kConfigReadLine)));
  if (!door.config.AtEnd()) s.Node = ToInteger(ParseNumber(ReadConfigLine(door, kConfigReadLine)));
  if (s.ComPort <= 0) s.ComPort = 1;
  if (s.Node <= 0) s.Node = 1;
}

// DOOR.SYS line 1 may name the caller's line where a port would stand:
// COM0:STDIO, COM0:SOCKETn (a telnet socket) or COM0:HANDLEn.
void LinkFromPortName(Door& door) {
  const std::string name = Upper(door.state.ComName);
  auto number_after = [&](std::string_view prefix) {
    return std::to_string(ToLong(ParseNumber(name.substr(prefix.size()))));
  };
  if (name == "COM0:STDIO") door.link_choice = {"stdio", false, true};
  else if (name.starts_with("COM0:SOCKET")) door.link_choice = {"fd:" + number_after("COM0:SOCKET"), true, true};
  else if (name.starts_with("COM0:HANDLE")) door.link_choice = {"fd:" + number_after("COM0:HANDLE"), false, true};
}

// The caller's line: what the drop file names, unless VESTIBAR_LINK names
// one; VESTIBAR_TELNET switches the telnet filter for any line.
void ChooseCallerLink(Door& door) {
  Door::LinkChoice& choice = door.link_choice;
  const DropKind kind = static_cast<DropKind>(door.state.DropType);
  if (kind == kDropDoorSys || kind == kDropUserInfo) LinkFromPortName(door);
  if (const char* link = std::getenv("VESTIBAR_LINK"); link && *link) {
    choice.setting = link;
    choice.named = true;
  }
  if (const char* telnet = std::getenv("VESTIBAR_TELNET")) {
    if (Upper(telnet) == "ON") choice.telnet = true;
    if (Upper(telnet) == "OFF") choice.telnet = false;
  }
}

void ReadDropFileOfConfig(Door& door) {
  DoorState& s = door.state;
  const DropKind kind = DropKindOfPath(s.DropPath);
  if (kind == kDropNone) UnknownDropFile(door);
  if (kind == kDropGtUser) ReadGtUserConfig(door);
  ReadDropFile(door);
  ChooseCallerLink(door);
}

// The longest the door waits for the caller's terminal to answer.
constexpr long long kProbeCeilingMs = 2000;
// One wait of a probe: short, so that a hang-up is seen at once.
constexpr int kProbeSliceMs = 50;
// Bytes a probe reads and drops between two looks at the clock at most.
constexpr int kProbeDrainPerRound = 4096;

// Waits for the terminal's cursor report, at most the ceiling whatever
// else arrives. A lost carrier or a termination signal ends the wait at
// once and is left for the door's next polling point to act on.
std::optional<CursorReport> AwaitCursorReport(Door& door) {
  SerialLink& link = *door.link;
  const long long start = door.clock->SteadyMs();
  for (;;) {
    for (int n = 0; n < kProbeDrainPerRound && link.LinkReady() != 0; ++n) {
      if (auto report = link.TakeCursorReport()) return report;
      link.LinkRead();
    }
    if (auto report = link.TakeCursorReport()) return report;
    if (link.LinkNoCarrier() != 0 || link.CarrierEventRaised()) return std::nullopt;
    const long long waited = door.clock->SteadyMs() - start;
    if (waited >= kProbeCeilingMs) return std::nullopt;
    const int fds[] = {link.WaitFd()};
    door.clock->Idle(fds, static_cast<int>(std::min<long long>(kProbeSliceMs, kProbeCeilingMs - waited)));
  }
}

// Sends `question` and takes the cursor report it asks for; whatever the
// caller typed before the answer came is dropped.
std::optional<CursorReport> AskCursor(Door& door, std::string_view question) {
  FlushCaller(door);
  door.link->LinkSend(question);
  PresentLocal(door);
  const std::optional<CursorReport> report = AwaitCursorReport(door);
  door.link->LinkPurge();
  return report;
}

// Whether the terminal counts a character of two UTF-8 bytes ("é", C3 A9)
// as one column: drawn at column 1, it leaves a UTF-8 terminal's cursor in
// column 2 and a single-byte terminal's in column 3. What it drew is
// blanked again.
bool MeasuresAsUtf8(Door& door) {
  const std::optional<CursorReport> report = AskCursor(door, "\r\xC3\xA9\x1b[6n");
  door.link->LinkSend("\r  \r");
  return report && report->col == 2;
}

// The caller's character set: VESTIBAR_CHARSET names it (cp437 or utf8),
// or, left at auto, a terminal that answered the ANSI probe is measured; one
// that did not stays CP437. A UTF-8 caller's link checks every typed
// character against CP437, so the line input may take the codes above 127.
void ChooseCallerCharset(Door& door, bool answered) {
  const char* setting = std::getenv("VESTIBAR_CHARSET");
  const std::string wanted = Upper(setting ? setting : "");
  bool utf8 = false;
  if (wanted == "UTF8" || wanted == "UTF-8") {
    utf8 = true;
  } else if (wanted != "CP437" && answered) {
    utf8 = MeasuresAsUtf8(door);
  }
  door.link->SetCallerCharset(utf8 ? CallerCharset::kUtf8 : CallerCharset::kCp437);
  if (utf8) door.state.HighAsciiOk = 1;
}

}  // namespace

std::string DropPathOfConfigLine(std::string_view line) { return ExpandDropPath(StripSpaces(line)); }

bool HasCommandWord(const Door& door, std::string_view word) {
  const std::string wanted = Upper(word);
  for (std::size_t i = 1; i < door.arguments.size(); ++i)
    if (Upper(door.arguments[i]) == wanted) return true;
  return false;
}

void DosVersion(int& major, int& minor) {
  major = 6;
  minor = 22;
}

std::string ReadConfigLine(Door& door, int error_line) {
  std::string line;
  if (!door.config.ReadLine(line))
    throw DoorError(kErrInputPastEnd, error_line,
                    "the configuration file " + door.state.CommandLine + " ends after line " +
                        std::to_string(door.config.LinesRead()) + "; the door needs more lines");
  return line;
}

void DoorStart(Door& door) {
  DoorState& s = door.state;
  s.TimeAdjust = 0;
  s.CrLf = "\r\n";
  s.EscChar = "\x1b";
  s.SpaceChar = " ";
  s.BackSpaceChar = "\b";
  s.DoorStartMinute = MinuteOfDay(door);
  s.LastKeySeconds = SecondsOfDay(door);
  s.ArrowKeysToApp = 0;
  s.CarrierWatch = 1;
  s.CarrierDropped = 0;
  s.CursorRow = 1;
  s.CursorCol = 1;

  s.IrqNumber = IrqFromCommandLine(door);
  if (HasCommandWord(door, "/FD")) s.FossilMode = 1;
  s.CommandLine = door.arguments.empty() ? std::string() : StripSpaces(door.arguments[0]);

  if (HasCommandWord(door, "LOCAL")) {
    SetLocalDefaults(door);
  } else {
    if (s.CommandLine.empty()) NoConfigurationName(door);
    ReadDoorKitConfig(door);
    ReadDropFileOfConfig(door);
  }

  if (s.FirstName.empty() && s.UserName.find(' ') != std::string::npos)
    s.FirstName = s.UserName.substr(0, s.UserName.find(' '));
  s.Local = s.BaudRate == "LOCAL" ? 1 : 0;
  // On Linux the door's start names the caller's line: a named line makes a
  // remote door even where the drop file reads as local (COM0, speed 0).
  if (door.link_choice.named && s.DropType != kDropNone) s.Local = 0;
  door.node_known = true;
  StatusLine(door);
  s.CursorRow = static_cast<Integer>(door.screen.CursorRow());
  s.CursorCol = static_cast<Integer>(door.screen.CursorCol());
  if (s.Local == 1 || door.check_only) return;
  if (!OpenCallerLink(door)) {
    // A line that names nothing usable fails without a system error.
    const int err = errno;
    const std::string& setting = door.link_choice.setting;
    const std::string line = !setting.empty() ? setting
                             : s.ComPort >= 1 ? "/dev/ttyS" + std::to_string(s.ComPort - 1) + " (COM" + std::to_string(s.ComPort) + ")"
                                              : "COM" + std::to_string(s.ComPort);
    DoorError error(kErrDeviceUnavailable, kLinkOpenLine, "cannot open the caller's line " + line,
                    err ? std::string()
                        : "the caller's line (" + line + ") cannot be opened: it names no stdio, fd:N or device");
    error.sys_errno = err;
    throw error;
  }
}

void DetectAnsi(Door& door) {
  DoorState& s = door.state;
  if (s.Local == 1) {
    s.AnsiOk = kOn;
    return;
  }
  if (!door.link) return;
  door.link->LinkPurge();
  const bool answered = AskCursor(door, "\x1b[6n").has_value();
  if (answered) s.AnsiOk = kOn;
  ChooseCallerCharset(door, answered);
}

}  // namespace vestibar
