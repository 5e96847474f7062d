// Viewing and deleting a target's file, by the name the configuration gives.
#include "app/viewer.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/history.h"
#include "base/door_clock.h"
#include "base/door_error.h"
#include "base/log_file.h"
#include "door/file_display.h"
#include "door/file_lock.h"
#include "door/files.h"
#include "door/input.h"
#include "door/prompts.h"
#include "screen/clearing.h"
#include "screen/display.h"
#include "screen/errortrap.h"

namespace quillmere {

using namespace vestibar;

namespace {

constexpr int kMessageCol = 5;  // where the delete screen's lines start
constexpr int kDeleteLine = 140;  // where the error log says a delete failed

// True when the name is there at all; an empty name never is.
bool Exists(const std::string& file) { return NoSuchFile(file + '\0') == 0; }

// "1 byte", "1234 bytes".
std::string Bytes(long long size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

// Why the file cannot go, before anyone is asked; empty when it can. A file
// nobody may write stands for DOS's read-only attribute, which kept a file
// from being deleted whoever asked; a folder by the target's name stays.
std::string WhyNotDeletable(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "Not a plain file";
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "Read-only file";
  return {};
}

// "I could not delete NAME (reason)", until the sysop presses a key.
void TellNotDeleted(Door& door, const std::string& file, const std::string& why) {
  DoorCls(door, 0);
  const std::string lead = "I could not delete ";
  Display(door, lead, {.fg = 14, .row = 10, .col = kMessageCol});
  Display(door, file, {.fg = 12});
  // A reason too long for the rest of the line gets a line of its own.
  const std::string in_brackets = " (" + why + ")";
  if (kMessageCol - 1 + lead.size() + file.size() + in_brackets.size() <= 80) {
    Display(door, in_brackets, {.fg = 14});
  } else {
    Display(door, why, {.fg = 14, .row = 12, .col = kMessageCol});
  }
  PressEnter(door);
}

// Asks whether the file really goes; anything but Y (Enter, a time-out)
// keeps it.
bool ConfirmDelete(Door& door, const std::string& file, long long size) {
  DoorCls(door, 0);
  // The name without markup: it is the file's, not the door's.
  Display(door, "Delete ", {.fg = 14, .row = 10, .col = kMessageCol});
  Display(door, file, {.fg = 12});
  Display(door, ", " + Bytes(size) + "?", {.fg = 14});
  DoorInput(door, {.max_length = 1, .time_limit = 60, .echo_fg = 15, .echo_bg = 0, .auto_return = 0,
                   .prompt = "Are you sure? }(}^y^/^N^})} ", .prompt_fg = 14, .prompt_bg = 0,
                   .prompt_row = 12, .prompt_col = kMessageCol, .echo = 1});
  const std::string& answer = door.state.InputLine;
  return answer.size() == 1 && std::toupper(static_cast<unsigned char>(answer[0])) == 'Y';
}

}  // namespace

void ViewTarget(Door& door, const std::string& file) {
  if (const std::string path = BoardFileName(file); Exists(path)) {
    ShowFile(door, path, 1, 1);
    return;
  }
  DoorCls(door, 0);
  Display(door, "I could not find ^" + file + "^", {.fg = 14, .newline = 1, .markup = 1});
  WaitSeconds(door, 2);
}

std::optional<long long> MoveToBackup(const std::string& file, const LockWatch& watch) {
  const FileLock lock(file, watch, kDeleteLine);
  // Under the lock the file is what it is: an add waiting for it puts its
  // entry in front of no text at all once it is gone, and one that came
  // first has its entry in the copy.
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw DoorError(ErrorNumberFromErrno(errno), kDeleteLine, std::strerror(errno));
  }
  if (const std::string why = WhyNotDeletable(st); !why.empty())
    throw DoorError(kErrPermissionDenied, kDeleteLine, why);
  // The text moves aside rather than away: one rename, so it is either
  // still the board file or already the copy, and the copy of an earlier
  // delete gives way to it (a link planted there is replaced, not followed).
  const std::string copy = file + ".bak";
  if (std::rename(file.c_str(), copy.c_str()) != 0)
    throw DoorError(ErrorNumberFromErrno(errno), kDeleteLine, std::strerror(errno));
  return static_cast<long long>(st.st_size);
}

void DeleteTarget(Door& door, const std::string& name) {
  const std::string file = BoardFileName(name);
  if (!Exists(file)) return;
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return TellNotDeleted(door, file, std::strerror(errno));
  if (const std::string why = WhyNotDeletable(st); !why.empty()) return TellNotDeleted(door, file, why);
  if (!ConfirmDelete(door, file, st.st_size)) return;

  std::optional<long long> size;
  try {
    size = MoveToBackup(file, CallerLockWatch(door, [&door, &file] {
                          Display(door, "Waiting for another node to finish with " + file + " ...",
                                  {.fg = 14, .row = 16, .col = kMessageCol});
                        }));
  } catch (const DoorError& error) {
    AppendErrorLog(door.state.DoorName + ": " + file + " not deleted (" + CauseOf(error) + ") ON " + DateText(door) +
                   " AT " + TimeText(door) + "\r\n");
    if (dynamic_cast<const LockWaitStopped*>(&error)) EndWhenCallerGone(door);
    return TellNotDeleted(door, file, CauseOf(error));
  }
  if (!size) return;  // another node deleted it meanwhile
  LogHistory(door, "delete", file, *size, 0);
  Display(door, "Deleted. The old text is kept as ", {.fg = 14, .row = 14, .col = kMessageCol});
  Display(door, file + ".bak", {.fg = 12});
  WaitSeconds(door, 2);
}

}  // namespace quillmere
