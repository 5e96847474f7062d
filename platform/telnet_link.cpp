// The telnet filter over another link. libtelnet does the parsing, the
// option negotiation and the escaping; it never touches the line itself:
// raw bytes go in with telnet_recv and come back as events, which this file
// turns into the door's decoded bytes and into sends on the inner link.
#include "platform/telnet_link.h"

#include <cstddef>  // libtelnet.h uses size_t without including it
#include <libtelnet.h>

#include <algorithm>
#include <new>
#include <utility>

namespace vestibar {
namespace {

constexpr unsigned char kIac = TELNET_IAC;
constexpr unsigned char kCr = '\r';

// Raw bytes handed to libtelnet in one telnet_recv at most. Nothing in the
// input can decode to more bytes than it has (compression is kept out by the
// guard), so one piece can never take the decoded queue past its cap.
constexpr std::size_t kPiece = 512;

// What the door agrees to: it will echo, suppress go-ahead and send binary
// (us), and lets the caller suppress go-ahead and send binary (him). Every
// other option is refused by libtelnet with WONT/DONT.
constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// The door's offers, sent together when the line opens: a telnet client
// starts in line mode with local echo, which a door's full-screen input
// cannot use.
struct Offer {
  unsigned char verb;
  unsigned char option;
};
constexpr Offer kOffers[] = {
    {TELNET_WILL, TELNET_TELOPT_ECHO},   {TELNET_WILL, TELNET_TELOPT_SGA},
    {TELNET_WILL, TELNET_TELOPT_BINARY}, {TELNET_DO, TELNET_TELOPT_BINARY},
    {TELNET_DO, TELNET_TELOPT_SGA},
};

// Whether a command byte is one of the four that take an option after it.
bool IsVerb(unsigned char byte) {
  return byte == TELNET_WILL || byte == TELNET_WONT || byte == TELNET_DO || byte == TELNET_DONT;
}

// Frees a libtelnet state tracker when its owner goes.
struct TelnetFree {
  void operator()(telnet_t* telnet) const { telnet_free(telnet); }
};
using TelnetPtr = std::unique_ptr<telnet_t, TelnetFree>;

// The filter itself. Decoded bytes wait in decoded_[decoded_head_..] in
// arrival order; outgoing_ collects libtelnet's SEND events until the call
// that caused them hands them to the inner link in one send.
class TelnetLink final : public SerialLink {
 public:
  TelnetLink(std::unique_ptr<SerialLink> inner, TelnetLimits limits)
      : inner_(std::move(inner)), limits_(limits), guard_(limits) {
    Restart();
  }
  TelnetLink(const TelnetLink&) = delete;
  TelnetLink& operator=(const TelnetLink&) = delete;

  bool LinkOpen(const LinkParams& params, int& word) override;
  void LinkClose() override;
  void LinkSuspend() override { inner_->LinkSuspend(); }
  void LinkSend(std::string_view bytes) override;
  int LinkRead() override;
  int LinkReady() override;
  void LinkPurge() override;
  int LinkNoCarrier() override { return inner_->LinkNoCarrier(); }
  void LinkSetDtr(int on) override { inner_->LinkSetDtr(on); }
  bool LinkHasModem() const override { return inner_->LinkHasModem(); }
  bool CarrierEventRaised() const override { return inner_->CarrierEventRaised(); }
  void ClearCarrierEvent() override { inner_->ClearCarrierEvent(); }
  int WaitFd() const override { return inner_->WaitFd(); }
  bool WaitSeesCarrierLoss() const override { return inner_->WaitSeesCarrierLoss(); }
  bool InputHeld() const override { return Pending() > 0 || inner_->InputHeld(); }
  void SetHoldWatch(std::function<bool()> may_wait) override { inner_->SetHoldWatch(std::move(may_wait)); }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Restart();
  void Pump();
  void Decode(std::string_view raw);
  void Queue(std::string_view data);
  void Flush();
  void DropDecoded();
  std::size_t Pending() const { return decoded_.size() - decoded_head_; }

  std::unique_ptr<SerialLink> inner_;
  TelnetLimits limits_;
  TelnetInputGuard guard_;
  TelnetPtr telnet_;
  std::string decoded_;
  std::size_t decoded_head_ = 0;
  bool after_cr_ = false;   // the last decoded byte was CR: a NUL or LF next is its tail
  std::string outgoing_;
  std::string screened_;    // scratch: what the guard let through of one piece
  bool broken_ = false;     // libtelnet reported an error it cannot go on from
  bool negotiated_ = false; // the offers went out on this connection
};

// Routes one libtelnet event. Negotiation results, commands,
// subnegotiations and warnings need nothing from the door.
void TelnetLink::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto* link = static_cast<TelnetLink*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      link->Queue(std::string_view(event->data.buffer, event->data.size));
      break;
    case TELNET_EV_SEND:
      link->outgoing_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_ERROR:
      link->broken_ = true;
      break;
    default:
      break;
  }
}

// A fresh libtelnet state: no option agreed, parser at plain data.
void TelnetLink::Restart() {
  telnet_.reset(telnet_init(kOptions, &TelnetLink::OnEvent, 0, this));
  if (!telnet_) throw std::bad_alloc();
  broken_ = false;
}

// Opens the inner link and, the first time it is usable, makes the door's
// offers. The door's later re-opens of an idle line reach the same
// connection: the session and what was agreed go on, and a command split
// across the re-open is still parsed whole.
bool TelnetLink::LinkOpen(const LinkParams& params, int& word) {
  if (!inner_->LinkOpen(params, word)) return false;
  if (negotiated_) return true;
  Restart();
  guard_.Reset();
  DropDecoded();
  outgoing_.clear();
  for (const Offer& offer : kOffers) telnet_negotiate(telnet_.get(), offer.verb, offer.option);
  Flush();
  negotiated_ = true;
  return true;
}

// Lets go of the inner link. What the caller sent and the door has not
// read stays for the next open: a re-open reaches the same connection.
void TelnetLink::LinkClose() { inner_->LinkClose(); }

// Sends the door's bytes with 0xFF doubled, in one send on the inner link.
void TelnetLink::LinkSend(std::string_view bytes) {
  if (bytes.empty()) return;
  telnet_send(telnet_.get(), bytes.data(), bytes.size());
  Flush();
}

// Next decoded byte, draining the inner link first when none is waiting.
int TelnetLink::LinkRead() {
  if (Pending() == 0) Pump();
  if (Pending() == 0) return 0;
  return static_cast<unsigned char>(decoded_[decoded_head_++]);
}

// Whether a decoded byte waits. Always asks the inner link, so that its
// carrier check runs even while the queue is full.
int TelnetLink::LinkReady() {
  Pump();
  return Pending() > 0 ? 1 : 0;
}

// Drops what the caller sent and the door has not read. Telnet commands in
// it are still parsed and answered (a client waiting for a reply gets one);
// only the data goes. A half-seen IAC sequence stays half-seen: the parser
// keeps its place in the stream.
void TelnetLink::LinkPurge() {
  constexpr int kPurgeRounds = 16;  // each takes at most the drain budget
  for (int round = 0; round < kPurgeRounds && inner_->LinkReady() != 0; ++round) {
    Pump();
    DropDecoded();
  }
  inner_->LinkPurge();
  DropDecoded();
}

// Takes what the inner link has, without waiting, up to the drain budget
// and while the decoded queue has room; then sends the answers libtelnet
// made in one go. A NUL and "nothing" both read as 0 from the inner link,
// so every byte is taken only after LinkReady said one is there.
void TelnetLink::Pump() {
  if (decoded_head_ == decoded_.size()) {
    decoded_.clear();
    decoded_head_ = 0;
  } else if (decoded_head_ > decoded_.size() / 2) {
    decoded_.erase(0, decoded_head_);
    decoded_head_ = 0;
  }
  std::size_t budget = limits_.drain_budget;
  bool ready = inner_->LinkReady() != 0;
  std::string raw;
  while (ready && budget > 0 && Pending() < limits_.decoded_cap) {
    std::size_t piece = std::min({kPiece, budget, limits_.decoded_cap - Pending()});
    raw.clear();
    while (ready && raw.size() < piece) {
      raw.push_back(static_cast<char>(inner_->LinkRead()));
      ready = inner_->LinkReady() != 0;
    }
    budget -= raw.size();
    Decode(raw);
  }
  Flush();
}

// Runs one piece of raw input through the guard and libtelnet. After an
// error libtelnet's state cannot be trusted, so it starts over; the guard
// keeps its place, and the peer may negotiate again.
void TelnetLink::Decode(std::string_view raw) {
  screened_.clear();
  guard_.Screen(raw, screened_);
  if (screened_.empty()) return;
  telnet_recv(telnet_.get(), screened_.data(), screened_.size());
  if (broken_) Restart();
}

// Appends decoded data for the door, reading CR NUL and CR LF as the CR
// alone. The CR goes to the door at once, so Enter is never held back
// waiting for its tail.
void TelnetLink::Queue(std::string_view data) {
  for (char c : data) {
    auto byte = static_cast<unsigned char>(c);
    if (after_cr_ && (byte == '\0' || byte == '\n')) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = byte == kCr;
    decoded_.push_back(c);
  }
}

// Hands what libtelnet wants sent to the inner link in one send.
void TelnetLink::Flush() {
  if (outgoing_.empty()) return;
  std::string bytes;
  bytes.swap(outgoing_);
  inner_->LinkSend(bytes);
}

// Forgets decoded bytes and any CR waiting for its tail.
void TelnetLink::DropDecoded() {
  decoded_.clear();
  decoded_head_ = 0;
  after_cr_ = false;
}

}  // namespace

void TelnetInputGuard::Screen(std::string_view in, std::string& out) {
  for (char c : in) Take(static_cast<unsigned char>(c), out);
}

void TelnetInputGuard::Reset() {
  state_ = State::kData;
  verb_ = 0;
  sb_dropped_ = false;
  sb_length_ = 0;
  negotiations_.fill(0);
}

// Moves the stream state on by one byte, passing on what libtelnet may see.
void TelnetInputGuard::Take(unsigned char byte, std::string& out) {
  switch (state_) {
    case State::kData:
      if (byte == kIac) {
        state_ = State::kIac;
      } else {
        out.push_back(static_cast<char>(byte));
      }
      break;
    case State::kIac:
      if (byte == TELNET_SB) {
        state_ = State::kSbOption;
      } else if (IsVerb(byte)) {
        verb_ = byte;
        state_ = State::kVerb;
      } else {
        out.push_back(static_cast<char>(kIac));
        out.push_back(static_cast<char>(byte));
        state_ = State::kData;
      }
      break;
    case State::kVerb:
      if (negotiations_[byte] < limits_.negotiations_per_option) {
        ++negotiations_[byte];
        out.push_back(static_cast<char>(kIac));
        out.push_back(static_cast<char>(verb_));
        out.push_back(static_cast<char>(byte));
      }
      state_ = State::kData;
      break;
    case State::kSbOption:
      sb_dropped_ = byte == TELNET_TELOPT_COMPRESS2;
      sb_length_ = 0;
      if (!sb_dropped_) {
        out.push_back(static_cast<char>(kIac));
        out.push_back(static_cast<char>(TELNET_SB));
        out.push_back(static_cast<char>(byte));
      }
      state_ = State::kSbBody;
      break;
    case State::kSbBody:
      if (byte == kIac) {
        state_ = State::kSbIac;
      } else if (!sb_dropped_ && sb_length_ < limits_.subnegotiation_cap) {
        ++sb_length_;
        out.push_back(static_cast<char>(byte));
      }
      break;
    case State::kSbIac:
      TakeSbIac(byte, out);
      break;
  }
}

// The byte after an IAC inside a subnegotiation: SE ends it, IAC is an
// escaped 0xFF of the body, anything else is dropped with its IAC.
void TelnetInputGuard::TakeSbIac(unsigned char byte, std::string& out) {
  state_ = State::kSbBody;
  if (byte == TELNET_SE) {
    if (!sb_dropped_) {
      out.push_back(static_cast<char>(kIac));
      out.push_back(static_cast<char>(TELNET_SE));
    }
    state_ = State::kData;
  } else if (byte == kIac && !sb_dropped_ && sb_length_ < limits_.subnegotiation_cap) {
    ++sb_length_;
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(kIac));
  }
}

std::unique_ptr<SerialLink> WrapTelnet(std::unique_ptr<SerialLink> inner, TelnetLimits limits) {
  return std::make_unique<TelnetLink>(std::move(inner), limits);
}

}  // namespace vestibar
