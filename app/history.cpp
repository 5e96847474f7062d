#include "app/history.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/door_clock.h"
#include "base/log_file.h"

namespace quillmere {

using namespace vestibar;

namespace {

// A name as one field of the line: a tab or line end in a caller's name or
// a path must not split the line or shift the fields after it.
std::string Field(std::string_view text) {
  std::string field(text);
  for (char& c : field)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') c = '?';
  return field;
}

// Appends `line` with a single write, so that lines of nodes writing at the
// same moment never interleave. Empty when it worked, else the reason.
std::string AppendLine(const std::string& path, const std::string& line) {
  // Never through a link or a second name, never a device: someone else's
  // file must not receive the board's history, nor a FIFO hold the door.
  const int fd = OpenLogForAppend(path);
  if (fd < 0) {
    if (errno == EINVAL) return "not a plain file";
    if (errno == EMLINK) return "a second name of another file";
    return std::strerror(errno);
  }
  std::string why;
  ssize_t n;
  do n = write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) why = std::strerror(errno);
  else if (static_cast<std::size_t>(n) != line.size()) why = "only part of the line was written";
  close(fd);
  return why;
}

}  // namespace

std::string HistoryLogPath() {
  const char* path = std::getenv("QUILLMERE_LOG");
  return path && *path ? path : "QUILLM.LOG";
}

void LogHistory(Door& door, std::string_view action, const std::string& file, long long before,
                long long after) {
  const std::string date = DateText(door);
  const std::string time = TimeText(door);
  const std::string line = date + '\t' + time + '\t' + std::to_string(door.state.Node) + '\t' +
                           Field(door.state.UserName) + '\t' + std::string(action) + '\t' + Field(file) + '\t' +
                           std::to_string(before) + '\t' + std::to_string(after) + "\r\n";
  const std::string path = HistoryLogPath();
  const std::string why = AppendLine(path, line);
  if (!why.empty())
    AppendErrorLog(door.state.DoorName + ": cannot write the history log " + path + " (" + why + ") ON " + date +
                   " AT " + time + "\r\n");
}

}  // namespace quillmere
