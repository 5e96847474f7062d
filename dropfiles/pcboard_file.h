// The pieces the PCBoard reader and writer share: a record file read and
// patched in place under byte-range locks, and the field encodings inside a
// record image.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/door.h"
#include "base/door_state.h"
#include "door/file_lock.h"

namespace vestibar::pcboard {

// One of PCBoard's record files, open for the length of one step. Reads take
// a shared lock and writes an exclusive one over exactly the bytes they touch
// (fcntl record locks, which PCBoard-style boards on Linux honour), so a node
// never sees half of another node's record and never writes over one. Anyone
// who may read such a file may also hold a lock on it, so every wait is
// bounded: a record held past the watch's limit is a "Device Timeout".
class RecordFile {
 public:
  enum class Mode {
    kRead,    // read access; the file must be there
    kWrite,   // write access; the file must be there
    kCreate,  // write access; a missing file is created empty
  };

  // Opens `path`; a failure is the run-time error for it, at `error_line`.
  // Waits for locks as `watch` says.
  RecordFile(const std::string& path, Mode mode, int error_line, const LockWatch& watch);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // True when the file holds `length` bytes from `offset`.
  bool Holds(long long offset, long long length) { return Size() >= offset + length; }
  // Fills `out` from `offset`; false, with `out` untouched, when the file
  // ends before its last byte.
  bool ReadAt(long long offset, std::span<std::uint8_t> out);
  // Writes `bytes` at `offset` in one write. With `must_exist` the bytes
  // have to lie inside the file already (error 63 otherwise, nothing written),
  // so that a record is patched and never made up.
  void WriteAt(long long offset, std::span<const std::uint8_t> bytes, bool must_exist);
  // Writes `bytes` right after the last whole record of `record_bytes`,
  // over any part record at the end, holding a lock of the whole file from
  // the moment the length is looked at.
  void WriteAfterLastRecord(int record_bytes, std::span<const std::uint8_t> bytes);
  // Takes the write lock of [offset, offset + length) now (length 0: the
  // whole file), so that a writer can hold every record it will write
  // before it writes the first one; the write of the range lets it go.
  void HoldForWrite(long long offset, long long length) { Lock(F_WRLCK, offset, length); }

 private:
  // Waits, as the watch says, until the lock of `type` over
  // [start, start + length) is held.
  void Lock(short type, long long start, long long length);
  void Unlock(long long start, long long length);
  long long Size();
  [[noreturn]] void Fail(int err, const std::string& what);

  int fd_ = -1;
  std::string path_;
  int error_line_;
  LockWatch watch_;
};

// How the record files wait for a lock: the door's limit, and a SIGTERM
// ends the wait. At start the caller has no line yet and at exit the door
// is already leaving, so neither the carrier nor the time is watched.
LockWatch RecordLockWatch(const Door& door);

// Field encodings inside a record image.
// Text: fixed width; read as it stands, written left-justified, padded with
// spaces or cut. Integer: 2 bytes, signed, low byte first. Toggle: "-1" on,
// " 0" off. Byte: a character code 0 to 255.
std::string FieldText(std::span<const std::uint8_t> record, int offset, int width);
Integer FieldInteger(std::span<const std::uint8_t> record, int offset);
void PutText(std::span<std::uint8_t> record, int offset, int width, std::string_view text);
// Stores the low 16 bits of `value`.
void PutInteger(std::span<std::uint8_t> record, int offset, long long value);
void PutToggle(std::span<std::uint8_t> record, int offset, Integer flag);

// Leading and trailing spaces gone; NUL bytes and tabs stay.
std::string StripSpaces(std::string_view text);
// USERS.SYS pads with NULs: every NUL becomes a space, then spaces are stripped.
std::string CleanNulText(std::string_view text);
// A file beside the drop file: `drop_path` with its last `name_length`
// characters (the drop file's name) replaced by `name`.
std::string Beside(const std::string& drop_path, std::size_t name_length, const char* name);
// BASIC's MID$ with a 1-based start: nothing beyond the end of the text.
std::string Mid(std::string_view text, std::size_t start, std::size_t count);

}  // namespace vestibar::pcboard
