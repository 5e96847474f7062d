// Files as the door uses them: existence tests that never raise, names that
// BBSes spell in any case, atomic replacement, and errno as a run-time error
// number for the error trap.
#pragma once

#include <string>
#include <string_view>

namespace vestibar {

struct DoorError;

// -1 when the file can be opened for reading, 0 otherwise (also for an
// empty name), with errno saying why. The name ends at its first NUL.
int FileExists(std::string_view name);
// 0 when the file's attributes can be read, -1 when not or the name is empty.
int NoSuchFile(std::string_view name);
// `path` itself when it exists; otherwise the one entry of its directory
// whose name matches it ignoring case (door.sys, Door.Sys ...); otherwise
// `path` unchanged.
std::string FindIgnoringCase(const std::string& path);
// The file a name from the board's configuration stands for: blanks off
// both ends (DOS ignored them) and, when only the case differs, the spelling
// on disk. Showing, adding to and deleting a board file all go through it,
// so that they always mean the same file.
std::string BoardFileName(std::string_view name);
// Writes `content` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, keeping the old file's permissions: a crash leaves
// the old file or the new one, never a part. A `path` that is a symbolic
// link is replaced at the link's end (a board may link its files). The
// temporary file names its writer's process; those of writers that no
// longer run are removed on the way. Throws DoorError on failure.
void ReplaceFileAtomically(const std::string& path, std::string_view content);
// The same for a new text of `head` followed by whatever the open file
// `rest` holds from where it stands, copied across in pieces (by the kernel
// when the blocks line up, so that a file system may share them): memory
// stays the same for a file of any size. Answers the number of bytes taken
// from `rest`.
long long ReplaceFileAtomically(const std::string& path, std::string_view head, int rest);
// The same for a file the door makes in its working folder, where others
// may plant things: a link, a read-only file or anything else at `path` is
// replaced by the new file, never followed or copied; the new file gets
// the mode a new file gets.
void ReplaceWorkingFile(const std::string& path, std::string_view content);
// Writes `content` over an existing file in place, for a file the door may
// write in a folder it may not: it cannot be replaced there. The new bytes
// go over the old ones and the length is set only once all are in and
// flushed, so a crash mid-way leaves a mix of new and old bytes but never
// fewer than the shorter of the two texts. A write that fails puts the old
// bytes and length back, then throws DoorError.
void OverwriteFileInPlace(const std::string& path, std::string_view content);
// The run-time error number for an errno value (53 file not found, 70
// permission denied, 61 disk full, 76 path not found, 57 otherwise ...).
int ErrorNumberFromErrno(int err);
// The run-time error for a failed system call: its number follows `err`
// (an errno value), and the log gives `what` with the system's reason.
DoorError SystemError(int err, int line, const std::string& what);

}  // namespace vestibar
