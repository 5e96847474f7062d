// Signals that mean "the caller is gone". A BBS (or socat with a pty) ends
// a session with SIGHUP or SIGTERM; the door must still write its drop file
// and log, so the signal only sets a flag that the link reports as carrier
// loss at its next check, and the door leaves through its own exit path.
// SIGPIPE is ignored: a write to a vanished caller fails with EPIPE instead
// of killing the door.
//
// The handler also writes a byte to a pipe that every wait of the door
// watches, so that a signal which comes just before a wait begins still
// ends that wait at once: a flag alone would only be seen after it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/posix_link_impl.h"

namespace vestibar {
namespace {

volatile std::sig_atomic_t hangup_signalled = 0;
int wake_pipe[2] = {-1, -1};

// The handler: async-signal-safe, it records the hang-up and wakes a wait.
// A full pipe already wakes one, so a failed write loses nothing.
void OnHangup(int) {
  hangup_signalled = 1;
  if (wake_pipe[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t put = write(wake_pipe[1], &byte, 1);
    errno = saved;
  }
}

// Routes one signal to OnHangup; SA_RESTART keeps unrelated blocking calls
// (file I/O) from failing, while poll() still returns early with EINTR.
void CatchHangup(int signal_number) {
  struct sigaction action{};
  action.sa_handler = OnHangup;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void PrepareLinkSignals() {
  // Made before the handlers, which write to it; kept for the process's life.
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  CatchHangup(SIGHUP);
  CatchHangup(SIGTERM);
}

bool HangupSignalled() { return hangup_signalled != 0; }

int HangupWakeFd() { return wake_pipe[0]; }

void TakeHangupWakes() {
  if (wake_pipe[0] < 0) return;
  char bytes[64];
  while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace vestibar
