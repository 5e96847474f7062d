// Byte traffic and carrier checks of the Linux link. The rules for when the
// line counts as gone are in the comment at the top of posix_link_impl.h.
#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "platform/posix_link_impl.h"

namespace vestibar {
namespace {

// How much one purge throws away at most, so that a caller flooding the
// line cannot keep the door in the purge for ever.
constexpr std::size_t kPurgeLimit = 1024 * 1024;

// How often a waiting send (held by the caller, or with no room on the
// caller's side) looks at the carrier, the hang-up signals and the hold
// watch when nothing arrives meanwhile.
constexpr int kHoldCheckMs = 1000;

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

// One non-blocking read from the caller's side.
ssize_t PosixLink::ReadSome(char* into, std::size_t size) {
  if (in_.socket) return recv(in_.fd, into, size, MSG_DONTWAIT);
  return read(in_.fd, into, size);
}

// One non-blocking write to the caller's side that can never raise SIGPIPE.
ssize_t PosixLink::WriteSome(const char* from, std::size_t size) {
  if (out_.socket) return send(out_.fd, from, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  return write(out_.fd, from, size);
}

// Marks the line gone and raises the carrier event.
void PosixLink::LineGone() {
  line_gone_ = true;
  carrier_event_ = true;
}

// Stops or restarts the tty's output for the caller's XOFF or XON.
void PosixLink::SetHeld(bool held) {
  if (held == held_) return;
  held_ = held;
  tcflow(out_.fd, held ? TCOOFF : TCOON);
}

// Keeps received bytes for the door (unless `keep` is false: a purge); on a
// line whose XON/XOFF is ours the two flow bytes act at once and are never
// kept, as the kernel's IXON would have swallowed them. While the output is
// held, bytes past the cap are dropped: the link must go on reading to see
// the XON.
void PosixLink::Take(const char* bytes, std::size_t size, bool keep) {
  for (std::size_t i = 0; i < size; ++i) {
    if (own_flow_ && (bytes[i] == kXoff || bytes[i] == kXon)) {
      SetHeld(bytes[i] == kXoff);
    } else if (keep && Pending() < tuning_.receive_cap) {
      rx_ += bytes[i];
    }
  }
}

// Moves whatever the kernel holds into the receive buffer, up to the cap.
// Past the cap nothing is read, so the kernel's own flow control holds the
// caller back instead of the door buffering without bound; only a held
// output reads on, for the XON.
void PosixLink::Fill() {
  if (!open_) return;
  if (rx_head_ == rx_.size()) {
    rx_.clear();
    rx_head_ = 0;
  } else if (rx_head_ > rx_.size() / 2) {
    rx_.erase(0, rx_head_);
    rx_head_ = 0;
  }
  char chunk[4096];
  while (held_ || Pending() < tuning_.receive_cap) {
    std::size_t room = sizeof chunk;
    if (!held_) room = std::min(room, tuning_.receive_cap - Pending());
    ssize_t got = ReadSome(chunk, room);
    if (got > 0) {
      Take(chunk, static_cast<std::size_t>(got), true);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      if (got == 0 || !WouldBlock(errno)) LineGone();
      return;
    }
  }
}

// One buffered byte, refilling without waiting when the buffer is empty.
int PosixLink::LinkRead() {
  if (!open_) return 0;
  if (Pending() == 0) Fill();
  if (Pending() == 0) return 0;
  return static_cast<unsigned char>(rx_[rx_head_++]);
}

// Whether a byte waits; a dead line raises the event again on every call.
int PosixLink::LinkReady() {
  if (!open_) return 0;
  if (CheckCarrier()) carrier_event_ = true;
  return Pending() > 0 ? 1 : 0;
}

// Whether the caller is gone; a closed link has no carrier to lose.
int PosixLink::LinkNoCarrier() {
  if (!open_) return 0;
  return CheckCarrier() ? 1 : 0;
}

// Looks for every sign of a lost caller that can be seen without waiting.
bool PosixLink::CheckCarrier() {
  if (HangupSignalled()) LineGone();
  // While bytes taken in earlier wait to be read, the descriptors are left
  // alone: they are asked again once those are read, which spares a read and
  // a poll for every byte of a terminal's answer.
  if (Pending() == 0) {
    Fill();
    PollForErrors();
  }
  if (CarrierDetectLow()) LineGone();
  return line_gone_;
}

// A modem line whose carrier-detect has dropped. The port is opened with
// CLOCAL, so reads and writes go on without error: only DCD tells.
bool PosixLink::CarrierDetectLow() const {
  int bits = 0;
  return modem_lines_ && ioctl(in_.fd, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CD);
}

// Errors the descriptors report without a read or write having failed yet,
// e.g. POLLERR on a stdout pipe whose reader has gone.
void PosixLink::PollForErrors() {
  pollfd ends[2] = {{in_.fd, POLLIN, 0}, {out_.fd, POLLOUT, 0}};
  if (poll(ends, 2, 0) <= 0) return;
  constexpr short kBroken = POLLERR | POLLNVAL;
  if ((ends[0].revents & kBroken) || (ends[1].revents & (kBroken | POLLHUP))) LineGone();
}

// Sends every byte in order, waiting while the caller's side is full or
// the caller holds the output with XOFF. Gives up, with the carrier event
// raised, when the caller is gone or has taken nothing for the whole stall
// limit without having paused; gives the bytes up quietly when the hold
// watch ends a hold.
void PosixLink::LinkSend(std::string_view bytes) {
  if (!open_ || bytes.empty()) return;
  if (own_flow_) Fill();  // an XOFF may be waiting unread
  auto last_progress = std::chrono::steady_clock::now();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (HangupSignalled() || line_gone_ || CarrierDetectLow()) {
      LineGone();
      return;
    }
    if (held_) {
      if (!WaitWhileHeld()) return;
      last_progress = std::chrono::steady_clock::now();  // the stall counts from the XON
      continue;
    }
    ssize_t put = WriteSome(bytes.data() + sent, bytes.size() - sent);
    if (put > 0) {
      sent += static_cast<std::size_t>(put);
      last_progress = std::chrono::steady_clock::now();
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && WouldBlock(errno)) {
      if (!WaitWritable(last_progress)) LineGone();
    } else {
      LineGone();  // EPIPE, EIO, ECONNRESET ...
    }
  }
}

// What the caller's side takes now, without waiting. A held output takes
// nothing; the door waits for the XON with LinkAwaitRoom, its own checks
// running between.
std::size_t PosixLink::LinkSendSome(std::string_view bytes) {
  if (!open_) return bytes.size();
  if (own_flow_) Fill();  // an XOFF may be waiting unread
  if (HangupSignalled() || line_gone_ || CarrierDetectLow()) {
    LineGone();
    return bytes.size();
  }
  if (held_) {
    full_since_.reset();
    return 0;
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t put = WriteSome(bytes.data() + sent, bytes.size() - sent);
    if (put > 0) {
      sent += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && WouldBlock(errno)) {
      break;
    } else {
      LineGone();  // EPIPE, EIO, ECONNRESET ...
      return bytes.size();
    }
  }
  if (sent > 0 || bytes.empty()) {
    full_since_.reset();
  } else if (!full_since_) {
    full_since_ = std::chrono::steady_clock::now();
  }
  return sent;
}

// Sleeps until there is room, input (the caller's, which may be the XON,
// or `also_fd`'s) or `max_ms` have passed. A line that stays full for the
// stall limit, unheld, has lost its caller.
void PosixLink::LinkAwaitRoom(int also_fd, int max_ms) {
  if (!open_ || line_gone_) return;
  if (full_since_ && !held_ && std::chrono::steady_clock::now() - *full_since_ >= tuning_.send_stall) {
    LineGone();
    return;
  }
  const bool watch_input = Pending() == 0;  // a byte already read wakes nothing
  pollfd ends[3] = {{held_ ? -1 : out_.fd, POLLOUT, 0},
                    {watch_input ? in_.fd : -1, POLLIN, 0},
                    {also_fd, POLLIN, 0}};
  // A signal ends the wait early (EINTR); the door's next look sees it.
  if (poll(ends, 3, std::max(max_ms, 0)) > 0 &&
      ((ends[0].revents | ends[1].revents) & (POLLERR | POLLNVAL)))
    LineGone();
  if (watch_input && ends[1].revents) Fill();  // the XON acts at once
}

// Waits while the caller holds the output, until the XON. False when the
// caller went meanwhile (carrier event raised) or the hold watch ended the
// wait; true once the output runs again.
bool PosixLink::WaitWhileHeld() {
  while (held_) {
    if (CheckCarrier()) return false;  // takes in an XON that came, too
    if (!held_) break;
    if (hold_watch_ && !hold_watch_()) return false;
    pollfd end{in_.fd, POLLIN, 0};
    // A signal ends the wait early (EINTR), and the next round sees its flag.
    poll(&end, 1, kHoldCheckMs);
  }
  return true;
}

// Waits for room on the caller's side. False when the stall limit ran out
// or the descriptor reports the caller gone; true to try writing again
// (also after a second without room and after a signal, so that the loop
// sees a hang-up flag in time, and after input on a line whose XON/XOFF is
// ours, which may be an XOFF).
bool PosixLink::WaitWritable(std::chrono::steady_clock::time_point last_progress) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  auto waited = std::chrono::steady_clock::now() - last_progress;
  auto left = duration_cast<milliseconds>(tuning_.send_stall - waited).count();
  if (left <= 0) return false;
  // A full receive buffer would wake the poll at once; past the cap an XOFF
  // cannot be read, and the stall limit decides.
  const bool watch_input = own_flow_ && Pending() < tuning_.receive_cap;
  pollfd ends[2] = {{out_.fd, POLLOUT, 0}, {in_.fd, POLLIN, 0}};
  // A second at most, so that an end signal that came just before the
  // poll began is still seen within the second.
  const int slice = static_cast<int>(std::min<long long>(left, kHoldCheckMs));
  int ready = poll(ends, watch_input ? 2 : 1, slice);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return slice < left;
  if (ends[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  if (watch_input && ends[1].revents) Fill();
  return true;
}

// Throws away received bytes: ours, and what the kernel already holds.
void PosixLink::LinkPurge() {
  rx_.clear();
  rx_head_ = 0;
  if (!open_) return;
  // Where XON/XOFF is ours, the bytes are read and dropped like a pipe's,
  // so that an XON among them still restarts the output.
  if (in_.tty && !own_flow_) {
    tcflush(in_.fd, TCIFLUSH);
    return;
  }
  char chunk[4096];
  std::size_t dropped = 0;
  while (dropped < kPurgeLimit) {
    ssize_t got = ReadSome(chunk, sizeof chunk);
    if (got > 0) {
      Take(chunk, static_cast<std::size_t>(got), false);
      dropped += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      if (got == 0 || !WouldBlock(errno)) LineGone();
      return;
    }
  }
}

}  // namespace vestibar
