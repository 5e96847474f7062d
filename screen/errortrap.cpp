#include "screen/errortrap.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "door/door_error.h"
#include "door/files.h"
#include "door/vestib.h"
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

std::string LogNumber(int n) {
  return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -static_cast<long>(n) : n) + " ";
}

void AppendErrorLog(const std::string& line) {
  int fd = OpenLogForAppend(kErrorLogName);
  if (fd < 0) return;
  // One write, so that two nodes failing at once do not interleave lines.
  [[maybe_unused]] ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

void ErrorTrap(Door& door, int err, int line, std::string_view reason) {
  LocalScreen& screen = door.screen;
  screen.ClearWindow();
  if (door.console) door.console->Beep();
  BigLetters(door, "ERROR!", "#", 8, 20, 207);
  screen.MoveCursor(20, 20);
  screen.SetAttr(PackAttr(28, 0));
  screen.Write(ErrorMessage(err));
  screen.SetAttr(PackAttr(15, 0));
  screen.Write("  Aborting.......\r\n");
  if (!reason.empty()) {
    screen.MoveCursor(22, 1);
    screen.Write(reason.substr(0, 79));
  }
  WaitSeconds(door, 2);

  std::string log = "Vestibar: ERROR # " + LogNumber(err) + " in Line" + LogNumber(line) + " ON " +
                    DateText(door) + " AT " + TimeText(door) + "\r\n";
  if (!reason.empty()) log += "Vestibar: " + std::string(reason) + "\r\n";
  AppendErrorLog(log);
  throw ProgramEnd{door.exit_code.value_or(0)};
}

}  // namespace vestibar
