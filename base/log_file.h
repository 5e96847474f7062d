// The door's logs: opening one to append to, and VESTIB.ERR, where every
// part of the door (its platform side included) records a failure.
#pragma once

#include <string>

namespace vestibar {

inline constexpr const char* kErrorLogName = "VESTIB.ERR";

// Opens a log for appending, made when missing: never through a link, never
// anything but a plain file with no second name (a hard link planted there
// leads to someone else's file), never a FIFO that could hold the door.
// The descriptor, or -1 with errno set.
int OpenLogForAppend(const std::string& path);
// " 53 " / "-7 ": a number as the log writes it.
std::string LogNumber(int n);
// Appends one line to VESTIB.ERR in the current directory; a log that
// cannot be written is given up silently, the door is ending anyway.
void AppendErrorLog(const std::string& line);

}  // namespace vestibar
