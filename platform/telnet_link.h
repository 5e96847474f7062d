// The telnet filter: a SerialLink that wraps any other link and speaks
// telnet over it, for callers who reach the door through a telnet server
// that hands the raw connection down (a DOOR32.SYS socket, an fd:N link).
//
// What the door sees is the plain byte link it already knows: every IAC
// sequence is taken out of what the caller sends, CR NUL and CR LF arrive as
// one CR (Enter), and 0xFF in what the door sends is doubled on the wire.
// Option negotiation is libtelnet's (RFC 1143 Q-method); the door offers to
// echo, to suppress go-ahead and to send and receive binary, and refuses
// every other option.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/serial_link.h"

namespace vestibar {

// Limits that keep a hostile or broken peer from growing memory or holding
// the door in a read. The defaults are what the door runs with.
struct TelnetLimits {
  // Decoded bytes held for the door before the filter stops draining the
  // inner link (which then lets the kernel push back on the sender).
  std::size_t decoded_cap = 64 * 1024;
  // Raw bytes taken from the inner link in one LinkReady/LinkRead at most,
  // so that a peer sending nothing but commands cannot keep the door there.
  std::size_t drain_budget = 4 * 1024;
  // Bytes of one subnegotiation's body passed on to libtelnet; the rest is
  // dropped. Real ones (NAWS, TTYPE, NEW-ENVIRON) are far smaller.
  std::size_t subnegotiation_cap = 2 * 1024;
  // Negotiation requests (WILL/WONT/DO/DONT) per option that are answered;
  // later ones for that option are dropped. A real client sends a handful.
  int negotiations_per_option = 32;
};

// Stands between the raw input and libtelnet and passes on only what can be
// parsed within the limits, keeping its place in the stream across reads
// with no buffer of its own (bytes it must hold back are implied by the
// state). It drops:
//   - subnegotiation body bytes past subnegotiation_cap (libtelnet would
//     otherwise give up at its own buffer limit and read the rest of the
//     body as data);
//   - IAC followed by anything but IAC or SE inside a subnegotiation (an
//     unescaped 0xFF a broken client put in NAWS); the subnegotiation goes on
//     until IAC SE, where libtelnet would end it early and read its tail as
//     data;
//   - the whole of a COMPRESS2 subnegotiation, which would make libtelnet
//     inflate the rest of the input although the option was never agreed;
//   - negotiation requests past negotiations_per_option for their option.
class TelnetInputGuard {
 public:
  explicit TelnetInputGuard(const TelnetLimits& limits) : limits_(limits) {}

  // Appends to `out` what libtelnet may see of the next raw bytes `in`.
  void Screen(std::string_view in, std::string& out);
  // Back to the start of a stream, counts included (a new connection).
  void Reset();

 private:
  // Where the stream stands: after plain data, after an IAC, after
  // IAC <verb> (waiting for the option), after IAC SB (waiting for the
  // option), inside a subnegotiation body, after an IAC in that body.
  enum class State { kData, kIac, kVerb, kSbOption, kSbBody, kSbIac };

  void Take(unsigned char byte, std::string& out);
  void TakeSbIac(unsigned char byte, std::string& out);

  TelnetLimits limits_;
  State state_ = State::kData;
  unsigned char verb_ = 0;      // the WILL/WONT/DO/DONT held back in kVerb
  bool sb_dropped_ = false;     // this subnegotiation is passed on not at all
  std::size_t sb_length_ = 0;   // body bytes of this subnegotiation so far
  std::array<int, 256> negotiations_{};  // requests seen, by option
};

// Wraps `inner` in the telnet filter. Opening the filter opens `inner` and
// sends the door's offers; closing, carrier and DTR are the inner link's.
std::unique_ptr<SerialLink> WrapTelnet(std::unique_ptr<SerialLink> inner,
                                       TelnetLimits limits = {});

}  // namespace vestibar
