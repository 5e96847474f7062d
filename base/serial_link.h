// The door's only path to the caller: one serial-style byte link.
//
// Backends live in platform/ (stdio, an inherited descriptor, a tty device);
// tests use a fake. The operations keep the door's names and meanings:
// LinkRead never waits, LinkSend sends every byte unchanged, and a lost
// carrier raises a sticky event that the door takes at its next polling point.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace vestibar {

// What the door asks of the line when it opens it. Speed 0 keeps whatever
// line settings the BBS left; flow 3 is XON/XOFF plus RTS/CTS.
struct LinkParams {
  int com_port = 1;   // 1-based port number as the drop file names it
  int data_bits = 0;
  int parity = 0;
  long speed = 0;
  int flow = 3;
  bool fossil = false;  // open "through a FOSSIL driver": answer 0x1954 on success
};

inline constexpr int kFossilSignature = 0x1954;

// Where the caller's terminal says its cursor is (ESC [ row ; col R).
struct CursorReport {
  int row = 0;
  int col = 0;
};

// How the caller's terminal codes characters: the PC's own code page, one
// byte a character, or UTF-8.
enum class CallerCharset { kCp437, kUtf8 };

class SerialLink {
 public:
  virtual ~SerialLink() = default;

  // Opens the line. `word` is in/out: in FOSSIL mode it receives the driver
  // answer (kFossilSignature when the line is usable, 0 when not); otherwise
  // it carries the IRQ, which has no meaning here and is left alone.
  // Returns false when the line could not be opened.
  virtual bool LinkOpen(const LinkParams& params, int& word) = 0;
  // Releases the line without hanging up, giving it back as it was found.
  virtual void LinkClose() = 0;
  // Lets go of the line for a while (the re-open of an idle line, a door
  // that went on locally after the carrier dropped): until the next
  // LinkOpen the door neither reads nor sends, but the line stays set up as
  // the door set it, so that nothing typed in the gap is echoed back or
  // turned into a signal and no close hangs up on the caller. LinkClose
  // still gives it back as found.
  virtual void LinkSuspend() { LinkClose(); }
  // Sends the bytes in order; stops and raises the carrier event if the
  // caller is gone part-way. An empty text sends nothing but what the link
  // still holds from LinkSendSome.
  virtual void LinkSend(std::string_view bytes) = 0;
  // Sends what the line takes at once, without waiting, and returns how
  // many of the bytes it took: 0 when it has no room. What it took is on its
  // way: a link that keeps some of it back (its own coding of the bytes)
  // sends that first with the next send, and SendHeld says whether it still
  // holds any; an empty text only moves that on. A line that cannot send
  // without waiting sends a small piece as LinkSend does, waiting for it.
  // A caller who is gone takes everything, as with LinkSend.
  virtual std::size_t LinkSendSome(std::string_view bytes) {
    const std::size_t n = std::min(bytes.size(), kWaitingSendPiece);
    LinkSend(bytes.substr(0, n));
    return n;
  }
  virtual bool SendHeld() const { return false; }
  // Waits at most `max_ms` until the line has room to send, the caller sent
  // something or `also_fd` (the sysop's keyboard, -1 for none) has input:
  // the wait of a door that sends with LinkSendSome and must stay
  // answerable meanwhile. A caller who has taken nothing for the line's
  // stall limit, without having paused the output, is gone (the carrier
  // event is raised). Returns at once on a line that never runs full.
  virtual void LinkAwaitRoom(int also_fd, int max_ms) {
    (void)also_fd;
    (void)max_ms;
  }
  static constexpr std::size_t kWaitingSendPiece = 256;
  // Next received byte (0-255), 0 when none is waiting. Never waits.
  virtual int LinkRead() = 0;
  // Non-zero when a received byte is waiting; raises the carrier event when
  // the carrier is gone.
  virtual int LinkReady() = 0;
  // Discards received bytes not yet read.
  virtual void LinkPurge() = 0;
  // Non-zero when the carrier is gone; 0 while present or before LinkOpen.
  virtual int LinkNoCarrier() = 0;
  // Raises (1) or lowers (0) DTR. Lowering it is the hang-up.
  virtual void LinkSetDtr(int on) = 0;
  // True when the line has modem control lines, so that a modem may be
  // listening for commands. Pipes, sockets and ptys have none: whatever is
  // sent there reaches the caller's screen.
  virtual bool LinkHasModem() const = 0;

  // The carrier-loss event: raised once the link has seen the caller go.
  // It stays raised until taken, so a loss seen mid-send is not forgotten.
  virtual bool CarrierEventRaised() const = 0;
  virtual void ClearCarrierEvent() = 0;

  // Descriptor to wait on with poll() for caller input, or -1.
  virtual int WaitFd() const = 0;
  // True when a wait on WaitFd also wakes once the caller is gone, so that
  // the door need not look at the line while nothing comes in. A modem
  // line (only its carrier-detect tells) or a caller whose output goes
  // elsewhere does not, and must be looked at now and then.
  virtual bool WaitSeesCarrierLoss() const { return false; }
  // True while bytes the caller sent are held inside the link, taken off
  // the line but not yet read by the door: a wait on WaitFd would not wake
  // for them. LinkRead gives 0 for a byte the link drops (a NUL), so only
  // this tells such a read from an empty line.
  virtual bool InputHeld() const { return false; }

  // The caller's terminal, for a link that stands at its edge (see
  // platform/caller_terminal.h); a plain line knows nothing of it.
  // The latest cursor report taken out of the caller's input since the last
  // call, or none.
  virtual std::optional<CursorReport> TakeCursorReport() { return std::nullopt; }
  // How the caller's characters are coded from now on.
  virtual void SetCallerCharset(CallerCharset) {}
  // A caller who pauses the output (XOFF) holds a send until XON, however
  // long, as long as the carrier stays and `may_wait` answers true; it is
  // asked about once a second while the send is held. Once it answers false
  // the held send gives its bytes up and returns, so that the door gets back
  // to its own checks. Lines without flow control of their own ignore it.
  virtual void SetHoldWatch(std::function<bool()> may_wait) { (void)may_wait; }
};

}  // namespace vestibar
