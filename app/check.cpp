/*
 * Runs the door's own start-up in check-only mode with a clock that never waits, then writes a
 * plain-words report of what that start-up saw. The report covers the working folder, the drop
 * file, the caller, the caller's line, the console and the board files. The flags `started` and
 * `read_config` record how far the start-up lambda got before RunDoor returned, and only the parts
 * whose data exists are reported. A failure from start-up, or else one from checking the line,
 * becomes the verdict and the exit code.
 */
#include "app/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "app/quillmere.h"
#include "app/targets.h"
#include "door/files.h"
#include "door/run.h"
#include "door/text.h"
#include "door/vestib.h"
#include "platform/posix_link.h"
#include "platform/system_clock.h"

namespace quillmere {

using namespace vestibar;

namespace {

// The real date and time, but no waiting: the failure screens' pauses are
// for a sysop watching the console, and nobody watches a dry run.
class NoWaitClock : public Clock {
 public:
  ClockReading Now() override { return clock_.Now(); }
  // Sleep and Idle return at once, so a pause that start-up makes on a failure screen costs no
  // time here.
  void Sleep(int) override {}
  void Idle(std::span<const int>, int) override {}
  int MsToNextSecond() override { return clock_.MsToNextSecond(); }
  long long SteadyMs() override { return clock_.SteadyMs(); }

 private:
  SystemClock clock_;
};

// An unset variable and one set to empty both read as "", and every caller treats them alike.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string WorkingFolder() {
  char buffer[4096];
  // When getcwd fails, for instance on a path longer than the buffer, "." is reported instead.
  return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::string FolderOf(const std::string& path) {
  // For example, "/bbs/news.txt" gives "/bbs", "/news.txt" gives "/", and "news.txt" gives ".".
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the door's user may write `path`: empty when it may, else the
// system's reason.
std::string WriteRefusal(const std::string& path, int mode = W_OK) {
  // The errno is read right after the failed access call, before anything else can change it.
  return access(path.c_str(), mode) == 0 ? std::string() : std::strerror(errno);
}

// "the door may write it", or "the door may not write it (reason)".
std::string MayWrite(const std::string& path, int mode = W_OK) {
  const std::string refusal = WriteRefusal(path, mode);
  return refusal.empty() ? "the door may write it" : "the door may not write it (" + refusal + ")";
}

struct DropKindText {
  int type;
  const char* name;
  bool written_back;
};

// `written_back` decides whether ReportDropFile goes on to test write permission on the drop file.
constexpr DropKindText kDropKinds[] = {
    {kDropPcbSys, "PCBOARD.SYS (with PCBOARD.DAT and the users file)", true},
    {kDropUsersSys, "USERS.SYS (with PCBOARD.SYS, PCBOARD.DAT and the users file)", true},
    {kDropDoorSys, "DOOR.SYS", true},
    {kDropCallInfo, "CALLINFO.BBS", true},
    {kDropChainTxt, "CHAIN.TXT", false},
    {kDropDorInfo, "DORINFOx.DEF", true},
    {kDropSfDoors, "SFDOORS.DAT", true},
    {kDropUserInfo, "USERINFO.DAT (with the DOOR.SYS beside it)", true},
    {kDropGtUser, "GTUSER.BBS", false},
    {kDropTribbs, "TRIBBS.SYS", true},
    {kDropDoor32, "DOOR32.SYS", false},
};

void ReportDropFile(const Door& door, std::ostream& out) {
  const DoorState& s = door.state;
  // LOCAL on the command line is tested before the drop path, so no drop file is looked at then.
  if (HasCommandWord(door, "LOCAL")) {
    out << "Drop file: none, LOCAL on the command line\n";
    return;
  }
  // With no drop path, the report has no drop file line at all.
  if (s.DropPath.empty()) return;
  const std::string found = FindIgnoringCase(s.DropPath);
  out << "Drop file: " << found;
  struct stat info {};
  if (stat(found.c_str(), &info) != 0) {
    out << ", which cannot be found (" << std::strerror(errno) << ")\n";
    return;
  }
  // When DropType matches no entry, the line ends after the path and names no kind.
  for (const DropKindText& kind : kDropKinds) {
    if (kind.type != s.DropType) continue;
    out << ", read as " << kind.name << "; ";
    if (kind.written_back)
      out << "written back at exit: " << MayWrite(found);
    else
      out << "not written back";
  }
  out << "\n";
}

void ReportCaller(const Door& door, std::ostream& out) {
  const DoorState& s = door.state;
  out << "Caller: " << (s.UserName.empty() ? "(no name)" : s.UserName) << ", security level "
      << s.SecurityLevel << ", " << s.TimeLeft << " minutes left\n";
}

// The caller's line start-up would open, why that one, and whether it is
// there; false when the door could not open it.
bool ReportLine(const Door& door, std::ostream& out, std::string& failure) {
  const DoorState& s = door.state;
  out << "Caller's line: ";
  if (s.Local == 1) {
    out << "none, the door runs at the console alone ("
        << (HasCommandWord(door, "LOCAL") ? "LOCAL on the command line" : "the drop file's speed reads LOCAL")
        << ")\n";
    return true;
  }
  const Door::LinkChoice& choice = door.link_choice;
  const LinkTarget target = ParseLinkSetting(choice.setting, s.ComPort);
  // The last branch covers kInvalid only: it shows the setting as given, or COMn when the setting
  // is empty.
  const std::string name = target.kind == LinkKind::kStdio      ? "stdio (standard input and output)"
                           : target.kind == LinkKind::kInherited ? "descriptor " + std::to_string(target.fd)
                           : target.kind == LinkKind::kDevice    ? target.path
                                                                 : (choice.setting.empty() ? "COM" + std::to_string(s.ComPort) : choice.setting);
  out << name << ", ";
  // VESTIBAR_LINK is named first, even when the drop file also named a line.
  if (!Env("VESTIBAR_LINK").empty())
    out << "named by VESTIBAR_LINK";
  else if (choice.named)
    out << "named by the drop file";
  else
    out << "the drop file's port COM" << s.ComPort << " (VESTIBAR_LINK is not set)";
  out << "; telnet filter " << (choice.telnet ? "on" : "off")
      << (Env("VESTIBAR_TELNET").empty() ? "" : " (VESTIBAR_TELNET)") << "\n";

  // Only a device goes on to the stat and access tests below. Stdio and inherited descriptors
  // cannot be checked before the BBS starts the door.
  switch (target.kind) {
    case LinkKind::kStdio:
      out << "  the BBS must give the caller as the door's standard input and output\n";
      return true;
    case LinkKind::kInherited:
      out << "  the BBS must hand the caller's socket or terminal to the door as descriptor " << target.fd << "\n";
      return true;
    case LinkKind::kInvalid:
      failure = "the caller's line (" + name + ") names no stdio, fd:N or device";
      return false;
    case LinkKind::kDevice: break;
  }
  struct stat info {};
  // stat catches a missing path, and access catches a path that may not be both read and written.
  // Each fills `failure` with the system's reason.
  if (stat(target.path.c_str(), &info) != 0) {
    failure = "cannot open the caller's line " + target.path + ": " + std::strerror(errno);
    return false;
  }
  if (access(target.path.c_str(), R_OK | W_OK) != 0) {
    failure = "cannot open the caller's line " + target.path + ": " + std::strerror(errno);
    return false;
  }
  out << "  " << (S_ISCHR(info.st_mode) ? "a terminal device" : "not a terminal device")
      << " the door may read and write\n";
  return true;
}

void ReportConsole(const Door& door, std::ostream& out) {
  const std::string console = Env("VESTIBAR_CONSOLE");
  out << "Console: ";
  if (!console.empty()) {
    out << console << " (VESTIBAR_CONSOLE): " << MayWrite(console, R_OK | W_OK) << "\n";
  } else if (door.state.Local == 0 && door.link_choice.setting == "stdio") {
    out << "none: with a stdio line the door runs without a local console unless VESTIBAR_CONSOLE names one\n";
  } else {
    out << "the terminal the door is started on, if it has one (VESTIBAR_CONSOLE is not set)\n";
  }
  const std::string charset = Env("VESTIBAR_CHARSET");
  out << "Charset: " << (charset.empty() ? "auto (VESTIBAR_CHARSET is not set)" : charset + " (VESTIBAR_CHARSET)");
  const std::string wanted = Upper(charset);  // read as start-up reads it
  // The value is compared in upper case, so "utf-8" is accepted while "latin1" gets the warning.
  if (!wanted.empty() && wanted != "AUTO" && wanted != "CP437" && wanted != "UTF8" && wanted != "UTF-8")
    out << ", which is none of auto, cp437 and utf8";
  out << "\n";
}

// Whether the door may write (or create) a board file and the folder it
// is replaced in.
std::string MayWriteFileAndFolder(const std::string& file, bool exists) {
  const std::string folder = FolderOf(file);
  // A missing file has no permission of its own to test, so only the folder decides. The folder
  // needs write and search permission because the file is replaced in it.
  const std::string file_refusal = exists ? WriteRefusal(file) : std::string();
  const std::string folder_refusal = WriteRefusal(folder, W_OK | X_OK);
  const std::string it = exists ? "write it" : "create it";
  if (file_refusal.empty() && folder_refusal.empty()) return "the door may " + it + " in its folder " + folder;
  // The four cases are: both allowed, both refused, only the file refused, or only the folder
  // refused. In the last case the wording is "write it" or "create it", depending on `exists`.
  if (!file_refusal.empty() && !folder_refusal.empty())
    return "the door may not write it (" + file_refusal + ") nor its folder " + folder + " (" + folder_refusal + ")";
  if (!file_refusal.empty()) return "the door may not write it (" + file_refusal + "), but may write its folder " + folder;
  return "the door may not " + it + " in its folder " + folder + " (" + folder_refusal + ")";
}

void ReportBoardFiles(const AppConfig& config, std::ostream& out) {
  out << "Board files:\n";
  for (const Target& target : TargetsOf(config)) {
    const std::string file = BoardFileName(target.file);
    out << "  " << target.title << ": ";
    // BoardFileName gave an empty name, so there is nothing to stat.
    if (file.empty()) {
      out << "the configuration names no file\n";
      continue;
    }
    out << file << ", ";
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) {
      out << "missing (" << std::strerror(errno) << "); " << MayWriteFileAndFolder(file, false) << "\n";
    } else if (!S_ISREG(info.st_mode)) {
      // Something other than a plain file at that name gets no permission test.
      out << "which is no plain file\n";
    } else {
      out << info.st_size << " bytes; " << MayWriteFileAndFolder(file, true) << "\n";
    }
  }
}

}  // namespace

int CheckConfiguration(const std::vector<std::string>& arguments, std::ostream& out) {
  Door door(std::make_unique<NoWaitClock>(), nullptr, nullptr);
  // check_only is set before RunDoor so that start-up sees it from the first step.
  door.check_only = true;
  door.arguments = arguments;
  AppConfig config;
  bool started = false;
  bool read_config = false;
  // If DoorStart stops start-up, `started` stays false and only the working folder and drop file
  // are reported. If ReadAppConfig stops it, the board files are skipped.
  RunDoor(door, [&](Door& d) {
    DoorStart(d);
    started = true;
    config = ReadAppConfig(d);
    read_config = true;
  });

  const DoorState& s = door.state;
  const std::string cwd = WorkingFolder();
  // The working folder needs write and search permission for VESTIB.ERR and the entry files.
  const std::string refusal = WriteRefusal(cwd, W_OK | X_OK);
  out << "Working folder: " << cwd << ": the door "
      << (refusal.empty() ? "may write" : "may not write (" + refusal + ")")
      << " its error log VESTIB.ERR and its entry files here\n";
  if (!s.CommandLine.empty()) out << "Configuration file: " << s.CommandLine << "\n";
  ReportDropFile(door, out);
  if (started) {
    ReportCaller(door, out);
    std::string line_failure;
    // A failure that start-up already recorded takes priority, and the line's failure is kept only
    // when there is none.
    if (!ReportLine(door, out, line_failure) && door.failure.empty()) door.failure = line_failure;
    ReportConsole(door, out);
  }
  if (read_config) ReportBoardFiles(config, out);

  // Any recorded failure, from start-up or from the line, makes the exit code 1.
  if (!door.failure.empty()) {
    out << "The door would fail: " << door.failure << "\n";
    return 1;
  }
  out << "The door would start.\n";
  return 0;
}

}  // namespace quillmere
