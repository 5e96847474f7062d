// Waiting for locks without ever freezing the door, and the exclusive lock
// that stands for a shared file. A lock may be held by another node for a
// moment, or by someone who never lets go: every wait is tried in short
// slices that watch the caller, the time and the signals that end the door,
// and gives up after a fixed time with every file as it was.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/door.h"
#include "base/door_error.h"

namespace vestibar {

// What a wait for a lock watches besides the lock.
struct LockWatch {
  std::chrono::milliseconds limit = kLockWaitLimit;
  // Asked between tries: true when the door has to stop waiting (the caller
  // is gone, the time is up). Empty: nothing to watch.
  std::function<bool()> stop;
  // Called once, when the first try finds the lock taken.
  std::function<void()> waiting;
  // A SIGTERM that arrives during the wait always ends it; a SIGHUP only
  // with this set. At exit the hang-up is what the door is already
  // answering, and the write-back should still have its chance.
  bool hangup_ends_wait = true;
};

enum class LockWaitEnd {
  kHeld,      // the lock is ours
  kTimedOut,  // the limit passed with the lock still taken
  kStopped,   // the watch or an end signal stopped the wait
};

// Calls `try_lock` until it answers true (the lock is held), `watch.stop`
// answers true, an end signal arrives or `watch.limit` has passed, sleeping
// a few milliseconds (at most 0.1 s) between tries. `try_lock` answers
// false while another holds the lock and throws when it cannot lock at all.
// End signals that have a handler are held back during the wait, so that
// their arrival is seen here, and reach their handler when it ends.
LockWaitEnd WaitForLock(const std::function<bool()>& try_lock, const LockWatch& watch);

// Thrown when a wait for a lock was stopped because the door has to end:
// the caller keeps what must be kept, then lets EndWhenCallerGone end it.
struct LockWaitStopped : DoorError {
  using DoorError::DoorError;
};

// The error of a wait that ran out after `limit`: "Device Timeout", naming
// the file and how long the door waited.
DoorError LockTimeOut(const std::string& file, std::chrono::milliseconds limit, int error_line);

// An exclusive lock of a shared file for as long as the object lives, taken
// on a lock file beside it: ".NAME.lock" next to the file that `path` names
// (through a symbolic link, next to the file at its end). The lock file is
// made with O_EXCL, never followed through a link, and opened for writing
// only, so that only users who may write the file itself can take the
// lock: mode 0660 with the file's group when the file (or, while it is
// missing, its folder) is group-writable, else 0600. A lock file that every
// user may open is refused. The lock file stays for the next node.
class FileLock {
 public:
  // Throws DoorError at `error_line`: LockTimeOut, LockWaitStopped, or the
  // errno's number when the lock file cannot be made or used.
  FileLock(const std::string& path, const LockWatch& watch, int error_line);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The lock file that stands for `path`.
  static std::string LockFileOf(const std::string& path);

 private:
  int fd_ = -1;
};

// The watch of a wait during the call: stops when the caller has gone (the
// line's carrier, a hang-up or termination signal) or the time is up, and
// shows `waiting` to the caller when the lock is taken at the first try.
LockWatch CallerLockWatch(Door& door, std::function<void()> waiting = {});
// After a stopped wait: ends the door as its polling loop would when the
// caller has gone or the time is up; returns when neither (a door that
// goes on locally).
void EndWhenCallerGone(Door& door);

}  // namespace vestibar
