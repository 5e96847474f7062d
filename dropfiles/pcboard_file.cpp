/*
 * Implements the record file and the shared field helpers for PCBoard's files. A RecordFile opens
 * a path, refuses anything but a regular file, and reads or writes byte ranges with pread and
 * pwrite. Each read or write takes an fcntl lock over exactly its bytes and lets it go before
 * returning. Lock waits run through WaitForLock with the file's LockWatch and end in a lock
 * time-out or a device-timeout error. The rest encodes and decodes fields in a record image:
 * little-endian 2-byte integers, fixed-width space-padded text and toggles.
 */
#include "dropfiles/pcboard_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/door_error.h"
#include "door/files.h"

namespace vestibar::pcboard {
namespace {

// The open(2) flags of a mode: read or write access, as the board shares them.
int OpenFlags(RecordFile::Mode mode) {
  // O_NONBLOCK only keeps a FIFO from hanging the open; it is refused below.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case RecordFile::Mode::kRead: return flags | O_RDONLY;
    case RecordFile::Mode::kWrite: return flags | O_WRONLY;
    case RecordFile::Mode::kCreate: return flags | O_WRONLY | O_CREAT;
  }
  // Reached only for a Mode value outside the three enumerators.
  return flags;
}

// Writes all of `bytes` at `offset`: one call for a whole record, a second
// only after a short write, which a plain file gives only when the disk is
// full. The errno of a failure, else 0.
int WriteAll(int fd, long long offset, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Each retry writes the bytes not yet done at offset plus done, so a short write resumes
    // exactly where it stopped.
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + static_cast<long long>(done)));
    if (n < 0) {
      // An interrupted call is repeated rather than reported.
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

RecordFile::RecordFile(const std::string& path, Mode mode, int error_line, const LockWatch& watch)
    : path_(path), error_line_(error_line), watch_(watch) {
  // The 0666 mode matters only with O_CREAT, for kCreate, and the process umask trims it.
  fd_ = open(path.c_str(), OpenFlags(mode), 0666);
  if (fd_ < 0) {
    int err = errno;
    // Creating fails with ENOENT only when the directory is missing.
    if (mode == Mode::kCreate && err == ENOENT)
      throw DoorError(kErrPathNotFound, error_line, "no directory for " + path);
    throw SystemError(err, error_line, "cannot open " + path);
  }
  struct stat st {};
  // A FIFO, device or directory is closed here and refused, so later calls never see it; fd_ is
  // reset because the destructor does not run when a constructor throws.
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    fd_ = -1;
    throw DoorError(kErrPathFileAccess, error_line, path + " is not a file");
  }
  // With the open done, O_NONBLOCK is cleared so reads and writes on the file block as usual.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) close(fd_);
}

void RecordFile::Fail(int err, const std::string& what) {
  throw SystemError(err, error_line_, what + " " + path_);
}

void RecordFile::Lock(short type, long long start, long long length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  // True when the lock is held, or when the file system has no record locks. False on contention
  // or an interrupt, so WaitForLock tries again. Any other error throws through Fail, which never
  // returns.
  const auto try_lock = [&] {
    if (fcntl(fd_, F_SETLK, &lock) == 0) return true;
    if (errno == EAGAIN || errno == EACCES || errno == EINTR) return false;
    // A file system without record locks (some network mounts) still lets
    // the door do its work; the write is then as safe as it ever was on DOS.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return true;
    Fail(errno, "cannot lock");
  };
  // For start 400 and length 400 this names "bytes 400 to 799"; a length of 0 names "the end".
  const std::string what = path_ + " (bytes " + std::to_string(start) + " to " +
                           (length > 0 ? std::to_string(start + length - 1) : std::string("the end")) + ")";
  switch (WaitForLock(try_lock, watch_)) {
    case LockWaitEnd::kHeld: return;
    case LockWaitEnd::kTimedOut: throw LockTimeOut(what, watch_.limit, error_line_);
    case LockWaitEnd::kStopped: {
      const std::string text = "the door was told to end while " + what + " was locked by another program";
      throw DoorError(kErrDeviceTimeout, error_line_, text, text);
    }
  }
}

void RecordFile::Unlock(long long start, long long length) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  // The result is ignored: an unlock that fails leaves nothing for the caller to do.
  fcntl(fd_, F_SETLK, &lock);
}

long long RecordFile::Size() {
  struct stat st {};
  if (fstat(fd_, &st) != 0) Fail(errno, "cannot look at");
  return static_cast<long long>(st.st_size);
}

bool RecordFile::ReadAt(long long offset, std::span<std::uint8_t> out) {
  const long long length = static_cast<long long>(out.size());
  Lock(F_RDLCK, offset, length);
  // The read goes into a scratch buffer, so `out` changes only when every byte arrived.
  std::vector<std::uint8_t> into(out.size());
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + static_cast<long long>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      Unlock(offset, length);
      Fail(err, "cannot read");
    }
    // Zero bytes means end of file; the loop stops with done short of the record.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  Unlock(offset, length);
  if (done < into.size()) return false;
  std::copy(into.begin(), into.end(), out.begin());
  return true;
}

void RecordFile::WriteAt(long long offset, std::span<const std::uint8_t> bytes, bool must_exist) {
  const long long length = static_cast<long long>(bytes.size());
  Lock(F_WRLCK, offset, length);
  // The size check runs while the write lock is held, so the file cannot shrink between the check
  // and the write.
  if (must_exist && !Holds(offset, length)) {
    Unlock(offset, length);
    throw DoorError(kErrBadRecordNumber, error_line_, "no such record in " + path_);
  }
  const int err = WriteAll(fd_, offset, bytes);
  Unlock(offset, length);
  if (err != 0) Fail(err, "cannot write");
}

void RecordFile::WriteAfterLastRecord(int record_bytes, std::span<const std::uint8_t> bytes) {
  Lock(F_WRLCK, 0, 0);  // 0 bytes long: the whole file, however far it grows
  // Rounds the length down to whole records: a 200-byte log with 64-byte records is written from
  // 192, over the 8-byte tail; an empty file is written from 0.
  const int err = WriteAll(fd_, Size() / record_bytes * record_bytes, bytes);
  Unlock(0, 0);
  if (err != 0) Fail(err, "cannot write");
}

LockWatch RecordLockWatch(const Door& door) {
  LockWatch watch;
  watch.limit = door.lock_wait_limit;
  watch.hangup_ends_wait = false;
  return watch;
}

std::string FieldText(std::span<const std::uint8_t> record, int offset, int width) {
  // Copies exactly `width` bytes, NULs included.
  return std::string(reinterpret_cast<const char*>(record.data()) + offset, static_cast<std::size_t>(width));
}

Integer FieldInteger(std::span<const std::uint8_t> record, int offset) {
  const auto low = static_cast<std::uint16_t>(record[static_cast<std::size_t>(offset)]);
  const auto high = static_cast<std::uint16_t>(record[static_cast<std::size_t>(offset) + 1]);
  // Low byte first: bytes 0x2C, 0x01 read as 300.
  return static_cast<Integer>(static_cast<std::uint16_t>(low | (high << 8)));
}

void PutText(std::span<std::uint8_t> record, int offset, int width, std::string_view text) {
  for (int i = 0; i < width; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    record[static_cast<std::size_t>(offset) + at] =
        at < text.size() ? static_cast<std::uint8_t>(text[at]) : static_cast<std::uint8_t>(' ');
  }
}

void PutInteger(std::span<std::uint8_t> record, int offset, long long value) {
  // Only the low 16 bits survive: -1 is stored as FF FF, and 70000 as 0x1170, that is bytes 0x70,
  // 0x11.
  const auto bits = static_cast<std::uint16_t>(static_cast<unsigned long long>(value) & 0xFFFF);
  record[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(bits & 0xFF);
  record[static_cast<std::size_t>(offset) + 1] = static_cast<std::uint8_t>(bits >> 8);
}

void PutToggle(std::span<std::uint8_t> record, int offset, Integer flag) {
  // Any flag other than kOn is written as off.
  PutText(record, offset, 2, flag == kOn ? "-1" : " 0");
}

std::string StripSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  // Empty text or text of only spaces gives an empty string.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string CleanNulText(std::string_view text) {
  std::string spaced(text);
  for (char& c : spaced)
    if (c == '\0') c = ' ';
  return StripSpaces(spaced);
}

std::string Beside(const std::string& drop_path, std::size_t name_length, const char* name) {
  // A path no longer than `name_length` is replaced whole by `name`. Example: "/bbs/PCBOARD.SYS"
  // with 3 and "DAT" gives "/bbs/PCBOARD.DAT".
  const std::size_t keep = drop_path.size() > name_length ? drop_path.size() - name_length : 0;
  return drop_path.substr(0, keep) + name;
}

std::string Mid(std::string_view text, std::size_t start, std::size_t count) {
  // A start of 0 or past the end gives nothing; a count running past the end is cut short, so
  // Mid("930415", 3, 2) is "04".
  if (start < 1 || start > text.size()) return {};
  return std::string(text.substr(start - 1, count));
}

}  // namespace vestibar::pcboard
