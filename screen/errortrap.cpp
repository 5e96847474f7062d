#include "screen/errortrap.h"

#include <cstring>
#include <utility>

#include "base/door_clock.h"
#include "base/door_error.h"
#include "base/log_file.h"
#include "screen/attributes.h"
#include "screen/bigletters.h"

namespace vestibar {

const char* ErrorMessage(int err) {
  static const std::pair<int, const char*> kMessages[] = {
      {1, "NEXT without FOR"},        {2, "Syntax Error"},
      {3, "RETURN without GOSUB"},    {4, "Out of DATA"},
      {5, "Illegal Function Call"},   {6, "Overflow"},
      {7, "Out of Memory"},           {9, "Subscript out of range"},
      {10, "Duplicate Definition"},   {11, "Division by Zero"},
      {13, "Type Mismatch"},          {14, "Out of String Space"},
      {24, "Device Timeout"},         {26, "FOR without NEXT"},
      {29, "WHILE without WEND"},     {30, "WEND without WHILE"},
      {50, "FIELD overflow"},         {52, "Bad File Number"},
      {53, "File not found"},         {54, "Bad File Mode"},
      {55, "File already OPEN"},      {57, "Device I/O Error"},
      {58, "File Already Exists"},    {61, "Disk Full"},
      {62, "Input Past End"},         {63, "Bad record number"},
      {64, "Bad file name"},          {68, "Device unavailable"},
      {70, "Permission denied"},      {75, "Path/File access error"},
      {76, "Path not found"},
  };
  for (const auto& [number, message] : kMessages)
    if (number == err) return message;
  return "Undefined error";
}

std::string CauseOf(const DoorError& error) {
  if (!error.reason.empty()) return error.reason;
  std::string cause = error.what();
  if (error.sys_errno != 0) cause += std::string(": ") + std::strerror(error.sys_errno);
  return cause;
}

namespace {

// What a caller is told when the door fails before it has shown anything.
constexpr std::string_view kCouldNotStart = "\r\nThe door could not start. Please tell the sysop.\r\n";

// A cause as one line of the log: names from files may hold any byte.
std::string OneLine(std::string_view cause) {
  std::string line(cause);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return line;
}

// Logs the cause after `first_line` (the error line, or the dated line of
// a failure without an error number), tells the system's log, and tells a
// caller whose line start-up opened that the door could not start.
void ReportFailure(Door& door, const std::string& first_line, std::string_view cause) {
  const std::string words = OneLine(cause);
  if (door.failure.empty()) door.failure = words;
  if (door.check_only) return;
  AppendErrorLog(first_line + "Vestibar: " + words + "\r\n");
  if (door.system_log) door.system_log(words);
  if (!door.started && door.link && door.carrier_event_armed) {
    FlushCaller(door);
    door.link->LinkSend(kCouldNotStart);
  }
}

std::string DatedLine(Door& door) {
  return "Vestibar: ENDED ON " + DateText(door) + " AT " + TimeText(door) + "\r\n";
}

}  // namespace

void ErrorTrap(Door& door, int err, int line, std::string_view cause) {
  const std::string words = cause.empty() ? std::string(ErrorMessage(err)) : std::string(cause);
  LocalScreen& screen = door.screen;
  screen.ClearWindow();
  if (door.console) door.console->Beep();
  BigLetters(door, "ERROR!", "#", 8, 20, 207);
  screen.MoveCursor(20, 20);
  screen.SetAttr(PackAttr(28, 0));
  screen.Write(ErrorMessage(err));
  screen.SetAttr(PackAttr(15, 0));
  screen.Write("  Aborting.......\r\n");
  if (!cause.empty()) {
    screen.MoveCursor(22, 1);
    screen.Write(OneLine(cause).substr(0, 79));
  }
  WaitSeconds(door, 2);

  ReportFailure(door,
                "Vestibar: ERROR # " + LogNumber(err) + " in Line" + LogNumber(line) + " ON " +
                    DateText(door) + " AT " + TimeText(door) + "\r\n",
                words);
  throw ProgramEnd{door.exit_code.value_or(0)};
}

void EndOnFailure(Door& door, std::string_view cause) {
  ReportFailure(door, DatedLine(door), cause);
  throw ProgramEnd{door.exit_code.value_or(0)};
}

void LogFailure(Door& door, std::string_view cause) { ReportFailure(door, DatedLine(door), cause); }

}  // namespace vestibar
