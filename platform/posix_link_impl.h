// The one SerialLink class behind every Linux backend (private to platform/).
//
// Carrier rules. The line counts as gone, and stays gone until LinkClose,
// once any of these is seen:
//   - a read returns 0: end of file, which includes a caller who only
//     half-closed (shutdown SHUT_WR) and a pty whose master went away (this
//     kernel answers 0, not EIO, on the slave after the hang-up);
//   - a read or write fails with anything but EAGAIN/EINTR (EIO, EPIPE,
//     ECONNRESET ...);
//   - poll reports POLLERR or POLLNVAL on either side, or POLLHUP on the
//     output side (POLLHUP alone on the input side may still have bytes
//     behind it, which the reads drain first);
//   - a send makes no progress for LinkTuning::send_stall while the caller
//     has not paused the output (a held send waits for XON instead);
//   - the tty has modem lines and DCD is low (a pty has none: TIOCMGET
//     fails, and only the rules above apply);
//   - SIGHUP or SIGTERM arrived (see posix_link_signals.cpp).
// Seeing the loss raises the carrier event; LinkReady and a LinkSend that
// cannot deliver raise it again, so a door that took the event and still
// talks to a dead line is told once more.
//
// XON/XOFF on a tty device is the link's own, not the kernel's: with IXON
// the kernel swallows the caller's XOFF, and a send stuck behind it could
// not be told from a caller who is gone. The link takes XOFF (0x13) and XON
// (0x11) out of what the caller sends, stops and restarts the tty's output
// with tcflow at once (as IXON would), and lets a held send wait for XON.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix_link.h"

namespace vestibar {

// One side of the line: the descriptor and what kind of file it is, which
// decides between recv/send and read/write, and how a hang-up is done.
struct LinkEnd {
  int fd = -1;
  bool socket = false;
  bool tty = false;
};

// A descriptor the link borrowed from the process (stdio, fd:N) and must
// give back exactly as found: its file status flags and, for a tty, its
// terminal settings. `flags` is -1 while nothing was changed.
struct BorrowedFd {
  int fd = -1;
  int flags = -1;
  bool has_termios = false;
  termios settings{};
};

class PosixLink final : public SerialLink {
 public:
  PosixLink(LinkTarget setting, LinkTuning tuning);
  ~PosixLink() override;
  PosixLink(const PosixLink&) = delete;
  PosixLink& operator=(const PosixLink&) = delete;

  bool LinkOpen(const LinkParams& params, int& word) override;
  void LinkClose() override;
  void LinkSuspend() override;
  void LinkSend(std::string_view bytes) override;
  std::size_t LinkSendSome(std::string_view bytes) override;
  void LinkAwaitRoom(int also_fd, int max_ms) override;
  int LinkRead() override;
  int LinkReady() override;
  void LinkPurge() override;
  int LinkNoCarrier() override;
  void LinkSetDtr(int on) override;
  bool LinkHasModem() const override { return modem_lines_; }
  bool CarrierEventRaised() const override { return carrier_event_; }
  void ClearCarrierEvent() override { carrier_event_ = false; }
  int WaitFd() const override { return open_ ? in_.fd : -1; }
  bool WaitSeesCarrierLoss() const override { return open_ && wait_sees_loss_; }
  bool InputHeld() const override { return open_ && Pending() > 0; }
  void SetHoldWatch(std::function<bool()> may_wait) override { hold_watch_ = std::move(may_wait); }

 private:
  bool OpenLine(const LinkParams& params);
  bool Resume();
  bool OpenStdio();
  bool OpenInherited(int fd);
  bool OpenDevice(const std::string& path, int flow);
  void RestoreDevice();
  bool Borrow(std::vector<int> fds);
  void GiveBack();

  ssize_t ReadSome(char* into, std::size_t size);
  ssize_t WriteSome(const char* from, std::size_t size);
  std::size_t Pending() const { return rx_.size() - rx_head_; }
  void Fill();
  void Take(const char* bytes, std::size_t size, bool keep);
  void SetHeld(bool held);
  bool WaitWhileHeld();
  bool WaitWritable(std::chrono::steady_clock::time_point last_progress);
  bool CheckCarrier();
  bool CarrierDetectLow() const;
  void PollForErrors();
  void LineGone();

  LinkTarget target_;
  LinkTuning tuning_;
  bool open_ = false;
  bool suspended_ = false;             // let go of by LinkSuspend, still set up
  LinkEnd in_;
  LinkEnd out_;
  int device_fd_ = -1;                 // owned: the tty device we opened
  termios device_found_{};             // its settings as found, when it has them
  bool device_has_termios_ = false;
  int device_modem_found_ = -1;        // its modem lines as found, -1 without any
  std::vector<BorrowedFd> borrowed_;   // in the order they were changed
  bool modem_lines_ = false;           // TIOCMGET works: DCD is the carrier
  bool wait_sees_loss_ = false;        // no modem lines, one file both ways
  bool line_gone_ = false;
  bool carrier_event_ = false;
  bool own_flow_ = false;              // XON/XOFF is ours on this line
  bool held_ = false;                  // the caller's XOFF holds the output
  std::function<bool()> hold_watch_;
  // Since when LinkSendSome has found no room, with nothing taken since;
  // unset while sends go through or the caller holds the output.
  std::optional<std::chrono::steady_clock::time_point> full_since_;
  // Received bytes not yet read: rx_[rx_head_..] in arrival order.
  std::string rx_;
  std::size_t rx_head_ = 0;
};

}  // namespace vestibar
