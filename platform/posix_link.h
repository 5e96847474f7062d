// The Linux side of the caller's line: which link VESTIBAR_LINK names, and
// the factory that builds it. Three backends share one implementation:
//   stdio  - fd 0 is the caller's input, fd 1 its output (a Linux "stdio" door)
//   fd:N   - one inherited descriptor (a socket or a tty) for both directions
//   a path - a tty device opened by the door (a serial port or a pty slave),
//            given back at close with the settings and modem lines it had
// Nothing is opened until LinkOpen; a malformed value gives a link that
// refuses to open, so the door reports a line it cannot use.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/serial_link.h"

namespace vestibar {

enum class LinkKind { kStdio, kInherited, kDevice, kInvalid };

// What a VESTIBAR_LINK value asks for. `fd` is meaningful for kInherited,
// `path` for kDevice; kInvalid is a value that names no usable link.
struct LinkTarget {
  LinkKind kind = LinkKind::kInvalid;
  int fd = -1;
  std::string path;
};

// Limits a link works within. The defaults are what the door runs with;
// tests shrink them to reach the edges without waiting.
struct LinkTuning {
  // A send that makes no progress this long means the caller is gone,
  // unless the caller paused it with XOFF.
  std::chrono::milliseconds send_stall{30000};
  // Received bytes held before the link stops reading and lets the kernel
  // push back on the sender.
  std::size_t receive_cap = 64 * 1024;
};

// Reads a VESTIBAR_LINK value; an empty one means /dev/ttyS<com_port-1>.
LinkTarget ParseLinkSetting(std::string_view setting, int com_port);

// True when the line a VESTIBAR_LINK value names may be the terminal the
// door was started on: stdio, or a descriptor or device that is the same
// terminal as stdin. The sysop's console must then stay off it.
bool LinkSharesTerminalWithStdin(std::string_view setting);

// Turns SIGHUP and SIGTERM into a flag that the link's carrier check and
// every wait of the door look at, so that the door leaves through its own
// exit; ignores SIGPIPE. A door run calls it at start, with or without a
// line; opening a link calls it again.
void PrepareLinkSignals();
// True once SIGHUP or SIGTERM has arrived in this process.
bool HangupSignalled();
// A descriptor that turns readable when SIGHUP or SIGTERM arrives, for a
// wait to watch (-1 before PrepareLinkSignals); TakeHangupWakes empties it
// once a wait has woken, while HangupSignalled stays true.
int HangupWakeFd();
void TakeHangupWakes();

// Builds the link a VESTIBAR_LINK value names, unopened.
std::unique_ptr<SerialLink> MakeLink(std::string_view setting, int com_port,
                                     LinkTuning tuning = {});

}  // namespace vestibar
