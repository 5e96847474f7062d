// Viewing and deleting a target's file, by the name the configuration gives.
#include "app/viewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "door/door_error.h"
#include "door/file_display.h"
#include "door/files.h"
#include "door/vestib.h"
#include "screen/clearing.h"
#include "screen/display.h"

namespace quillmere {

using namespace vestibar;

namespace {

constexpr int kDeleteLine = 150;        // where the error log says a delete failed

// True when the name is there at all; an empty name never is.
bool Exists(const std::string& file) { return NoSuchFile(file + '\0') == 0; }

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

void DeleteTarget(Door&, const std::string& name) {
  const std::string file = BoardFileName(name);
  if (!Exists(file)) return;
  // A file nobody may write stands for DOS's read-only attribute, which
  // kept a file from being deleted whoever asked.
  struct stat st {};
  if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    throw DoorError(kErrPathFileAccess, kDeleteLine, file + " is read-only");
  // unlink, not remove: a directory by the target's name must stay.
  if (unlink(file.c_str()) != 0)
    throw SystemError(errno, kDeleteLine, "cannot delete " + file);
}

}  // namespace quillmere
