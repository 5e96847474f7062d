// Signals that mean "the caller is gone". A BBS (or socat with a pty) ends
// a session with SIGHUP or SIGTERM; the door must still write its drop file
// and log, so the signal only sets a flag that the link reports as carrier
// loss at its next check, and the door leaves through its own exit path.
// SIGPIPE is ignored: a write to a vanished caller fails with EPIPE instead
// of killing the door.
#include <signal.h>

#include <csignal>

#include "platform/posix_link_impl.h"

namespace vestibar {
namespace {

volatile std::sig_atomic_t hangup_signalled = 0;

// The handler: async-signal-safe, it only records the hang-up.
void OnHangup(int) { hangup_signalled = 1; }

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
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  CatchHangup(SIGHUP);
  CatchHangup(SIGTERM);
}

bool HangupSignalled() { return hangup_signalled != 0; }

}  // namespace vestibar
