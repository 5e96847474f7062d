#include "door/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/door_error.h"
#include "door/text.h"

namespace vestibar {
namespace {

// A file name as the door's callers hand it over: it ends at the first NUL.
std::string CutAtNul(std::string_view name) {
  return std::string(name.substr(0, name.find('\0')));
}

// The directory part of a path ("." when there is none) and its base name.
struct SplitPath {
  std::string dir;
  std::string base;
};

SplitPath Split(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Compares two names the way DOS compares file names: ASCII letters in any case.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Throws the run-time error for an errno value; `what` names the step and
// the system's reason follows it, for whoever has to tell the sysop.
[[noreturn]] void ThrowErrno(int err, const std::string& what) {
  throw SystemError(err, 0, what);
}

// While alive, a write past the process's file size limit fails with EFBIG
// (disk full for the door) instead of the default SIGXFSZ killing the door
// before it can report anything. The old action is put back afterwards; a
// signal raised while ignored is discarded, not left pending.
class IgnoreFileSizeSignal {
 public:
  IgnoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    active_ = sigaction(SIGXFSZ, &ignore, &old_) == 0;
  }
  ~IgnoreFileSizeSignal() {
    if (active_) sigaction(SIGXFSZ, &old_, nullptr);
  }
  IgnoreFileSizeSignal(const IgnoreFileSizeSignal&) = delete;
  IgnoreFileSizeSignal& operator=(const IgnoreFileSizeSignal&) = delete;

 private:
  struct sigaction old_ {};
  bool active_ = false;
};

// Writes all of `content`, going on after short writes and interruptions.
bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to `size` bytes from the start of the file; fewer when it is
// shorter or cannot be read.
std::size_t ReadAllAt(int fd, char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, into + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Writes all of `content` from the start of the file; `written` counts the
// bytes that went in, also when it fails part-way.
bool WriteAllAt(int fd, std::string_view content, std::size_t& written) {
  written = 0;
  while (written < content.size()) {
    const ssize_t n = pwrite(fd, content.data() + written, content.size() - written,
                             static_cast<off_t>(written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// The mode a newly created file gets from open(..., 0666): the umask is
// only readable by setting it, so it is set and put back at once.
mode_t DefaultNewFileMode() {
  mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

// What the replacement is written over: a symbolic link's target rather
// than the link itself, so that a board that links its drop file keeps the
// link. Also the mode and owner the new file should carry.
struct Target {
  std::string path;
  mode_t mode = 0;
  bool existed = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

Target ResolveTarget(const std::string& path) {
  Target target{path};
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    int err = errno;
    if (err != ENOENT) ThrowErrno(err, "cannot look at " + path);
    // A new file; a missing directory shows when the temporary file is made.
    target.mode = DefaultNewFileMode();
    return target;
  }
  target.existed = true;
  target.mode = st.st_mode & 07777;
  target.uid = st.st_uid;
  target.gid = st.st_gid;
  struct stat link_st {};
  if (lstat(path.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      target.path = real;
      std::free(real);
    }
  }
  return target;
}

// Flushes a directory's entries so that a finished rename survives a crash.
// Some file systems cannot sync a directory; the rename itself stands anyway.
void SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Temporary files carry this mark and the process id of their writer
// (".NEWS.TXT.vbtmp-4711-Ab3dE9"), so that one left by a door that died can
// be told from one being written right now.
constexpr std::string_view kTempMark = ".vbtmp-";

// The name all temporary files of `base` start with.
std::string TempPrefix(const std::string& base) { return "." + base.substr(0, 64) + std::string(kTempMark); }

// The writer of a temporary file named by its tail after the prefix
// ("4711-Ab3dE9"), 0 when the tail is not one of ours.
pid_t TempWriter(std::string_view tail) {
  const std::string_view::size_type dash = tail.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 10 || tail.size() - dash - 1 != 6) return 0;
  long long pid = 0;
  for (char c : tail.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Removes the temporary files of `base` that a writer which no longer
// runs left behind (killed mid-write, a crash). A file whose writer still
// runs stays, this process's own included: it may be being written, and a
// process id taken over by another program errs on the side of keeping.
// Links and other things planted under such a name go too; unlink never
// follows them.
void RemoveStaleTemporaryFiles(const SplitPath& parts) {
  DIR* dir = opendir(parts.dir.c_str());
  if (!dir) return;
  const std::string prefix = TempPrefix(parts.base);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const pid_t writer = TempWriter(name.substr(prefix.size()));
    if (writer == 0 || writer == getpid()) continue;
    if (kill(writer, 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

// Why a copy stopped: errno, and whether it was reading the source.
struct CopyFailure {
  int err = 0;
  bool reading = false;
};

// Whether the kernel may copy from `from` to `to` at their positions by
// itself: only when both stand on a block boundary can a file system that
// shares blocks (btrfs, XFS) share them. Anywhere else its copy measured
// slower than reading and writing, and slowed the flush that follows.
bool BlocksLineUp(int from, int to) {
  struct stat st {};
  if (fstat(to, &st) != 0 || st.st_blksize <= 0) return false;
  const off_t source = lseek(from, 0, SEEK_CUR);
  const off_t target = lseek(to, 0, SEEK_CUR);
  return source >= 0 && target >= 0 && source % st.st_blksize == 0 && target % st.st_blksize == 0;
}

// Copies everything `from` still holds (from where it stands) to the end of
// `to`, by the kernel where the blocks line up and through a fixed buffer
// otherwise, so that no size of file is ever held in memory. The bytes
// copied are added to `copied`.
CopyFailure CopyRest(int from, int to, long long& copied) {
  // copy_file_range stops at the source's end; a file system or kernel that
  // cannot do it (or any other failure) leaves the rest to read and write,
  // which go on from where it stopped and tell which side failed.
  if (BlocksLineUp(from, to)) {
    for (;;) {
      const ssize_t n = copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
      if (n == 0) return {};
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      copied += n;
    }
  }
  constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  for (;;) {
    const ssize_t n = read(from, buffer.get(), kBufferSize);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, true};
    }
    if (!WriteAll(to, std::string_view(buffer.get(), static_cast<std::size_t>(n)))) return {errno, false};
    copied += n;
  }
}

// Makes a new temporary file beside target.path (with O_EXCL: nothing
// planted there is ever opened), lets `fill` write the new text into it,
// flushes it and renames it over target.path, which replaces a link
// standing there, not its end. `fill` answers 0 or the errno of its
// failure, and sets `reading` when it was reading its source that failed.
// `path` is the name the caller used, for the messages.
void FillAndRename(const Target& target, const std::string& path,
                   const std::function<int(int fd, bool& reading)>& fill) {
  SplitPath parts = Split(target.path);
  RemoveStaleTemporaryFiles(parts);
  std::string temp = parts.dir + "/" + TempPrefix(parts.base) + std::to_string(getpid()) + "-XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // The target itself may be missing; here it can only be the directory.
    if (err == ENOENT || err == ENOTDIR) {
      DoorError error(kErrPathNotFound, 0, "no directory for " + path);
      error.sys_errno = err;
      throw error;
    }
    ThrowErrno(err, "cannot create a file beside " + path);
  }

  int err = 0;
  bool reading = false;
  {
    IgnoreFileSizeSignal guard;
    err = fill(fd, reading);
    if (err == 0 && fsync(fd) != 0) err = errno;
  }
  if (err == 0 && fchmod(fd, target.mode) != 0) err = errno;
  if (err == 0 && target.existed) {
    // Only root may give the file away; anyone else keeps it as their own.
    [[maybe_unused]] int ignored = fchown(fd, target.uid, target.gid);
  }
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp.c_str(), target.path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temp.c_str());
    ThrowErrno(err, (reading ? "cannot read " : "cannot write ") + path);
  }
  SyncDirectory(parts.dir);
}

void WriteAndRename(const Target& target, const std::string& path, std::string_view content) {
  FillAndRename(target, path, [content](int fd, bool&) { return WriteAll(fd, content) ? 0 : errno; });
}

}  // namespace

int FileExists(std::string_view name) {
  std::string path = CutAtNul(name);
  if (path.empty()) return 0;
  // O_NONBLOCK so that a FIFO without a writer cannot hang the probe.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  // Linux opens a directory for reading, but the door cannot read one as a file.
  struct stat st {};
  bool readable = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  if (!readable) errno = EISDIR;
  return readable ? -1 : 0;
}

int NoSuchFile(std::string_view name) {
  std::string path = CutAtNul(name);
  if (path.empty()) return -1;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? 0 : -1;
}

std::string FindIgnoringCase(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) == 0) return path;
  SplitPath parts = Split(path);
  if (parts.base.empty()) return path;
  DIR* dir = opendir(parts.dir.c_str());
  if (!dir) return path;
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(dir)) {
    if (SameIgnoringCase(entry->d_name, parts.base)) matches.emplace_back(entry->d_name);
  }
  closedir(dir);
  if (matches.empty()) return path;
  // Several spellings side by side: take the same one every time.
  std::sort(matches.begin(), matches.end());
  return path.substr(0, path.size() - parts.base.size()) + matches.front();
}

std::string BoardFileName(std::string_view name) { return FindIgnoringCase(StripSpaces(CutAtNul(name))); }

void ReplaceFileAtomically(const std::string& path, std::string_view content) {
  WriteAndRename(ResolveTarget(path), path, content);
}

long long ReplaceFileAtomically(const std::string& path, std::string_view head, int rest) {
  long long copied = 0;
  FillAndRename(ResolveTarget(path), path, [&](int fd, bool& reading) {
    if (!WriteAll(fd, head)) return errno;
    const CopyFailure failure = CopyRest(rest, fd, copied);
    reading = failure.reading;
    return failure.err;
  });
  return copied;
}

void ReplaceWorkingFile(const std::string& path, std::string_view content) {
  // Whatever stands at the name now, a link or someone else's file, is
  // neither followed nor copied: its mode and owner are not the door's.
  Target target{path};
  target.mode = DefaultNewFileMode();
  WriteAndRename(target, path, content);
}

void OverwriteFileInPlace(const std::string& path, std::string_view content) {
  // No O_TRUNC: the file keeps its old length until every new byte is in,
  // so a door killed mid-way leaves at least as many bytes as the shorter of
  // the old and new text, never an empty file. Read access is for saving the
  // bytes about to be written over; a file the door may only write is
  // written without that safety.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) ThrowErrno(errno, "cannot open " + path);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    ThrowErrno(err, "cannot look at " + path);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    throw DoorError(kErrPathFileAccess, 0, path + " is not a file");
  }
  const auto old_size = static_cast<std::size_t>(st.st_size);
  std::string old(std::min(old_size, content.size()), '\0');
  old.resize(ReadAllAt(fd, old.data(), old.size()));

  int err = 0;
  std::size_t written = 0;
  {
    IgnoreFileSizeSignal guard;
    if (!WriteAllAt(fd, content, written) || fsync(fd) != 0) {
      err = errno;
      // The old bytes go back over the new ones, and the old length with
      // them, so that the BBS finds its drop file as it was.
      std::size_t ignored = 0;
      WriteAllAt(fd, std::string_view(old).substr(0, std::min(written, old.size())), ignored);
      if (written > old_size) {
        [[maybe_unused]] const int shortened = ftruncate(fd, static_cast<off_t>(old_size));
      }
      fsync(fd);
    } else if (content.size() < old_size && ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
      err = errno;
    }
  }
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ThrowErrno(err, "cannot write " + path);
}

DoorError SystemError(int err, int line, const std::string& what) {
  DoorError error(ErrorNumberFromErrno(err), line, what);
  error.sys_errno = err;
  return error;
}

int ErrorNumberFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kErrPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    case ENAMETOOLONG:
      return kErrBadFileName;
    case EISDIR:
      return kErrPathFileAccess;
    default:
      return kErrDeviceIo;
  }
}

}  // namespace vestibar
