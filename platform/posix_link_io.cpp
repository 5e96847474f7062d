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

// Moves whatever the kernel holds into the receive buffer, up to the cap.
// Past the cap nothing is read, so the kernel's own flow control holds the
// caller back instead of the door buffering without bound.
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
  while (Pending() < tuning_.receive_cap) {
    std::size_t room = std::min(sizeof chunk, tuning_.receive_cap - Pending());
    ssize_t got = ReadSome(chunk, room);
    if (got > 0) {
      rx_.append(chunk, static_cast<std::size_t>(got));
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
  Fill();
  PollForErrors();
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

// Sends every byte in order, waiting while the caller's side is full. Gives
// up, with the carrier event raised, when the caller is gone or has taken
// nothing for the whole stall limit.
void PosixLink::LinkSend(std::string_view bytes) {
  if (!open_ || bytes.empty()) return;
  auto last_progress = std::chrono::steady_clock::now();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (HangupSignalled() || line_gone_ || CarrierDetectLow()) {
      LineGone();
      return;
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

// Waits for room on the caller's side. False when the stall limit ran out
// or the descriptor reports the caller gone; true to try writing again
// (also after a signal, so that the loop sees a hang-up flag at once).
bool PosixLink::WaitWritable(std::chrono::steady_clock::time_point last_progress) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  auto waited = std::chrono::steady_clock::now() - last_progress;
  auto left = duration_cast<milliseconds>(tuning_.send_stall - waited).count();
  if (left <= 0) return false;
  pollfd end{out_.fd, POLLOUT, 0};
  int ready = poll(&end, 1, static_cast<int>(left));
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return false;
  return !(end.revents & (POLLERR | POLLHUP | POLLNVAL));
}

// Throws away received bytes: ours, and what the kernel already holds.
void PosixLink::LinkPurge() {
  rx_.clear();
  rx_head_ = 0;
  if (!open_) return;
  if (in_.tty) {
    tcflush(in_.fd, TCIFLUSH);
    return;
  }
  char chunk[4096];
  std::size_t dropped = 0;
  while (dropped < kPurgeLimit) {
    ssize_t got = ReadSome(chunk, sizeof chunk);
    if (got > 0) {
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
