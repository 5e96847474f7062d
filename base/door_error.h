// The two ways out of deep inside the door: a numbered run-time error for
// the error trap, and the end of the program with an exit code. Nothing
// below main() calls exit().
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace vestibar {

// Run-time error numbers the error trap knows.
enum ErrorNumber : int {
  kErrIllegalFunctionCall = 5,
  kErrOverflow = 6,
  kErrDeviceTimeout = 24,  // a lock another program kept too long
  kErrBadFileNumber = 52,
  kErrFileNotFound = 53,
  kErrDeviceIo = 57,
  kErrDiskFull = 61,
  kErrInputPastEnd = 62,
  kErrBadRecordNumber = 63,  // a record the file does not hold
  kErrBadFileName = 64,
  kErrDeviceUnavailable = 68,
  kErrPermissionDenied = 70,
  kErrPathFileAccess = 75,  // a name that is there but is no plain file to use
  kErrPathNotFound = 76,
};

// what(): the step that failed and on which file or line, in words
// ("cannot open /bbs/node1/DOOR.SYS"). The error trap shows and logs it
// with the system's reason, or `reason` in its place when that is given.
struct DoorError : std::runtime_error {
  DoorError(int number, int where, const std::string& what, std::string why = {})
      : std::runtime_error(what), err(number), line(where), reason(std::move(why)) {}
  int err;   // number from the table above
  int line;  // where it happened, as the error log shows it
  // For the sysop: why the door refuses to go on, in place of what() and the
  // system's reason, for failures that a step name does not explain.
  std::string reason;
  int sys_errno = 0;  // the system's error behind it (errno); 0 when none
};

struct ProgramEnd {
  int exit_code = 0;
};

}  // namespace vestibar
