// The caller's terminal at the link's edge: a SerialLink that wraps the
// caller's line (the telnet filter, when there is one, sits inside it) and
// makes today's terminals look like the ANSI-BBS terminal the door talks to.
//
// What the door sends:
//   - every ESC [ 2 J (clear screen) is followed by ESC [ H: ANSI-BBS
//     terminals home the cursor on a clear, xterm-family ones (xterm, VTE,
//     tmux, PuTTY) leave it where it was;
//   - for a UTF-8 caller every byte is turned from CP437 into UTF-8, except
//     the control codes 0x00-0x1F and 0x7F, which pass unchanged (escape
//     sequences are made of them and of ASCII, so they pass whole).
//
// What the caller sends, before the door sees it:
//   - a UTF-8 caller's characters become their CP437 codes; a character
//     CP437 lacks is answered with a beep (BEL) and dropped, bytes that are
//     no UTF-8 are dropped;
//   - DEL (0x7F), the Backspace key of most terminals, becomes BS (0x08);
//     a NUL is no key and is dropped;
//   - an escape sequence, CSI (ESC [ parameters final byte) or SS3 (ESC O
//     and one byte), is taken whole. With ArrowKeysToApp = 1 the cursor keys
//     become the bytes 'H', 'P', 'K' and 'M' (the PC scan codes of Up, Down,
//     Left and Right, which the door reads as arrow words); every other
//     sequence, and the cursor keys otherwise, are dropped;
//   - a cursor position report (ESC [ row ; col R) is kept for
//     TakeCursorReport and never typed, whenever it comes.
//
// A lone ESC is told from the start of a sequence by time: terminals send a
// key's sequence in one write, and telnet and ssh deliver it in one packet,
// so an ESC with nothing after it for `sequence_gap` is the Esc key and
// goes to the door as it is; a sequence that stops for that long is dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "base/door_state.h"
#include "base/serial_link.h"

namespace vestibar {

struct CallerTerminalOptions {
  // Longest pause inside a key's escape sequence; longer, and the ESC was
  // a key of its own. Generous for a 300 bit/s line (33 ms a byte) and a
  // packet's jitter, short beside a typist.
  std::chrono::milliseconds sequence_gap{200};
  // Decoded bytes held for the door before the terminal stops draining the
  // inner link (which then lets the kernel push back on the sender).
  std::size_t decoded_cap = 64 * 1024;
  // Raw bytes taken from the inner link in one LinkReady or LinkRead at
  // most, so that a flood cannot keep the door there.
  std::size_t drain_budget = 4 * 1024;
  // The time; tests pass a clock of their own.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// Wraps `inner` in the caller's terminal. `state` is read for
// ArrowKeysToApp when a cursor key comes in; it must outlive the link (the
// door owns both). Opening, closing, carrier and DTR are the inner link's.
std::unique_ptr<SerialLink> WrapCallerTerminal(std::unique_ptr<SerialLink> inner,
                                               const DoorState* state,
                                               CallerTerminalOptions options = {});

}  // namespace vestibar
