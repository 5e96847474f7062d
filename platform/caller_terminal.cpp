// The caller's terminal over another link. Input runs through two small
// machines, one byte at a time, so that anything split across reads is put
// together again: the UTF-8 decoder (for a UTF-8 caller) and the key
// reader, which takes escape sequences whole. Output runs through a third
// that only watches for the clear-screen sequence.
#include "platform/caller_terminal.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/cp437.h"

namespace vestibar {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDel = 0x7F;
constexpr unsigned char kBackspace = 0x08;
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kBell = "\a";

// Parameter and intermediate bytes of a caller's CSI sequence that are kept
// to read a cursor report; a longer sequence is still taken whole, but read
// as nothing.
constexpr std::size_t kMaxParams = 16;

// Parts of a control sequence (ECMA-48): parameters 0x30-0x3F,
// intermediates 0x20-0x2F, the final byte 0x40-0x7E.
constexpr bool IsParamOrIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x3F; }
constexpr bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// The caller's arrow scan codes, by the final byte of the cursor key's
// sequence: A Up, B Down, C Right, D Left.
std::optional<unsigned char> ArrowScanCode(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return 'H';
    case 'B': return 'P';
    case 'C': return 'M';
    case 'D': return 'K';
    default: return std::nullopt;
  }
}

// "row;col" with both numbers present: a cursor position report's body.
std::optional<CursorReport> ParseReport(std::string_view params) {
  const std::size_t semicolon = params.find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  const std::string_view row = params.substr(0, semicolon);
  const std::string_view col = params.substr(semicolon + 1);
  auto number = [](std::string_view digits) -> std::optional<int> {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const auto r = number(row);
  const auto c = number(col);
  if (!r || !c) return std::nullopt;
  return CursorReport{*r, *c};
}

class CallerTerminal final : public SerialLink {
 public:
  CallerTerminal(std::unique_ptr<SerialLink> inner, const DoorState* state,
                 CallerTerminalOptions options)
      : inner_(std::move(inner)), state_(state), options_(std::move(options)) {
    for (int code = 0; code < 256; ++code) utf8_[code] = CallerUtf8(static_cast<std::uint8_t>(code));
  }
  CallerTerminal(const CallerTerminal&) = delete;
  CallerTerminal& operator=(const CallerTerminal&) = delete;

  bool LinkOpen(const LinkParams& params, int& word) override { return inner_->LinkOpen(params, word); }
  // Keys decoded and not yet read stay for the next open of the line.
  // Output it holds back goes: a re-opened line is a new start.
  void LinkClose() override {
    unsent_.clear();
    inner_->LinkClose();
  }
  // The same line comes back: the rest of a character cut in two goes out
  // with the next send.
  void LinkSuspend() override { inner_->LinkSuspend(); }
  void LinkSend(std::string_view bytes) override;
  std::size_t LinkSendSome(std::string_view bytes) override;
  bool SendHeld() const override { return !unsent_.empty() || inner_->SendHeld(); }
  void LinkAwaitRoom(int also_fd, int max_ms) override { inner_->LinkAwaitRoom(also_fd, max_ms); }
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
  std::optional<CursorReport> TakeCursorReport() override;
  void SetCallerCharset(CallerCharset charset) override;

 private:
  // Where the key reader stands: plain keys, after an ESC, inside a CSI
  // sequence, after ESC O, after ESC [ [ (the Linux console's F1-F5).
  enum class KeyState { kGround, kEscape, kCsi, kSs3, kLinuxFKey };
  // Where the output watch stands: text, after an ESC, inside a CSI.
  enum class OutState { kText, kEscape, kCsi };

  void Pump();
  void ExpireQuietSequence();
  void ResetInput();
  void TakeRaw(unsigned char byte);
  void DecodeUtf8(unsigned char byte);
  void EndCharacter();
  void TakeKey(unsigned char byte);
  void FinishCsi(unsigned char final_byte);
  void CursorKey(unsigned char final_byte);
  bool ClearScreenEnds(unsigned char byte);
  void Code(unsigned char byte, std::string& out);
  void CodeAll(std::string_view bytes, std::string& out);
  bool PushUnsent();
  void Emit(unsigned char byte) { decoded_.push_back(static_cast<char>(byte)); }
  std::size_t Pending() const { return decoded_.size() - decoded_head_; }

  std::unique_ptr<SerialLink> inner_;
  const DoorState* state_;
  CallerTerminalOptions options_;
  CallerCharset charset_ = CallerCharset::kCp437;

  // Input: decoded keys wait in decoded_[decoded_head_..] in arrival order.
  std::string decoded_;
  std::size_t decoded_head_ = 0;
  std::chrono::steady_clock::time_point last_byte_at_{};
  char32_t code_point_ = 0;   // the UTF-8 character being put together
  int continuation_left_ = 0; // its bytes still to come
  char32_t smallest_ = 0;     // the least code point its length may carry
  KeyState key_state_ = KeyState::kGround;
  std::string params_;        // of the CSI sequence being read, up to kMaxParams
  bool params_overflow_ = false;
  std::optional<CursorReport> report_;

  // Output.
  OutState out_state_ = OutState::kText;
  std::string out_params_;    // of the CSI being sent, up to 2 bytes
  bool out_params_overflow_ = false;
  std::string out_;           // scratch: what one LinkSend hands on
  std::string unsent_;        // coded bytes LinkSendSome took but the line did not yet
  std::array<std::string_view, 256> utf8_;  // CallerUtf8 of each code
};


// Converts for a UTF-8 caller and homes the cursor after every clear, in one
// send on the inner link. ASCII needs no converting, and only an ESC or a
// sequence under way needs watching.
void CallerTerminal::LinkSend(std::string_view bytes) {
  if (!unsent_.empty()) {
    inner_->LinkSend(unsent_);
    unsent_.clear();
  }
  if (bytes.empty()) return;
  out_.clear();
  CodeAll(bytes, out_);
  inner_->LinkSend(out_);
}

// The door's output as the caller gets it, a run of text up to the next
// ESC at a time.
void CallerTerminal::CodeAll(std::string_view bytes, std::string& out) {
  const bool utf8 = charset_ == CallerCharset::kUtf8;
  out.reserve(out.size() + bytes.size() * (utf8 ? 3 : 1) + kHome.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (out_state_ != OutState::kText) {
      Code(static_cast<unsigned char>(bytes[at++]), out);
      continue;
    }
    std::size_t end = bytes.find(static_cast<char>(kEsc), at);
    if (end == std::string_view::npos) end = bytes.size();
    if (utf8) {
      for (; at < end; ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x80) {
          out += utf8_[byte];
        } else {
          out += static_cast<char>(byte);
        }
      }
    } else {
      out.append(bytes.substr(at, end - at));
      at = end;
    }
    if (at < bytes.size()) Code(static_cast<unsigned char>(bytes[at++]), out);
  }
}

// One byte of the door's output as the caller gets it.
void CallerTerminal::Code(unsigned char byte, std::string& out) {
  if (byte >= 0x80 && charset_ == CallerCharset::kUtf8) {
    out += utf8_[byte];
  } else {
    out += static_cast<char>(byte);
  }
  if ((byte == kEsc || out_state_ != OutState::kText) && ClearScreenEnds(byte)) out += kHome;
}

// Hands on what an earlier LinkSendSome kept back; true once none is left.
bool CallerTerminal::PushUnsent() {
  if (unsent_.empty()) return true;
  unsent_.erase(0, inner_->LinkSendSome(unsent_));
  return unsent_.empty();
}

// Codes the bytes and hands them on without waiting. When the line takes
// only part, the bytes whose coding it took whole count as taken and the
// rest of a character cut in two is kept for the next send; the coder is
// wound back to the byte after the last one taken.
std::size_t CallerTerminal::LinkSendSome(std::string_view bytes) {
  if (!PushUnsent() || bytes.empty()) return 0;
  const OutState state = out_state_;
  const std::string params = out_params_;
  const bool overflow = out_params_overflow_;
  out_.clear();
  CodeAll(bytes, out_);
  const std::size_t put = inner_->LinkSendSome(out_);
  if (put >= out_.size()) return bytes.size();
  out_state_ = state;
  out_params_ = params;
  out_params_overflow_ = overflow;
  std::string coded;
  std::size_t taken = 0;
  std::size_t coded_length = 0;
  while (coded_length < put) {
    coded.clear();
    Code(static_cast<unsigned char>(bytes[taken++]), coded);
    coded_length += coded.size();
  }
  if (coded_length > put) unsent_.assign(coded, coded.size() - (coded_length - put));
  return taken;
}

// Follows the door's output one byte on; true when the byte ends ESC [ 2 J.
bool CallerTerminal::ClearScreenEnds(unsigned char byte) {
  switch (out_state_) {
    case OutState::kText:
      if (byte == kEsc) out_state_ = OutState::kEscape;
      return false;
    case OutState::kEscape:
      if (byte == '[') {
        out_state_ = OutState::kCsi;
        out_params_.clear();
        out_params_overflow_ = false;
      } else if (byte != kEsc) {
        out_state_ = OutState::kText;
      }
      return false;
    case OutState::kCsi:
      if (IsParamOrIntermediate(byte)) {
        if (out_params_.size() < 2) {
          out_params_ += static_cast<char>(byte);
        } else {
          out_params_overflow_ = true;
        }
        return false;
      }
      out_state_ = byte == kEsc ? OutState::kEscape : OutState::kText;
      return byte == 'J' && out_params_ == "2" && !out_params_overflow_;
  }
  return false;
}

int CallerTerminal::LinkRead() {
  if (Pending() == 0) Pump();
  if (Pending() == 0) return 0;
  return static_cast<unsigned char>(decoded_[decoded_head_++]);
}

// Always asks the inner link, so that its carrier check runs.
int CallerTerminal::LinkReady() {
  Pump();
  return Pending() > 0 ? 1 : 0;
}

// Forgets everything received and not yet read, a half-read sequence and
// an untaken cursor report included.
void CallerTerminal::LinkPurge() {
  inner_->LinkPurge();
  ResetInput();
}

std::optional<CursorReport> CallerTerminal::TakeCursorReport() {
  Pump();
  return std::exchange(report_, std::nullopt);
}

void CallerTerminal::SetCallerCharset(CallerCharset charset) {
  charset_ = charset;
  continuation_left_ = 0;
}

void CallerTerminal::ResetInput() {
  decoded_.clear();
  decoded_head_ = 0;
  continuation_left_ = 0;
  key_state_ = KeyState::kGround;
  report_.reset();
}

// Takes what the inner link has, without waiting, up to the drain budget and
// while the decoded queue has room; then settles a sequence that has gone
// quiet. A NUL and "nothing" both read as 0 from the inner link, so every
// byte is taken only after LinkReady said one is there.
void CallerTerminal::Pump() {
  if (decoded_head_ == decoded_.size()) {
    decoded_.clear();
    decoded_head_ = 0;
  } else if (decoded_head_ > decoded_.size() / 2) {
    decoded_.erase(0, decoded_head_);
    decoded_head_ = 0;
  }
  std::size_t budget = options_.drain_budget;
  bool ready = inner_->LinkReady() != 0;
  while (ready && budget > 0 && Pending() < options_.decoded_cap) {
    TakeRaw(static_cast<unsigned char>(inner_->LinkRead()));
    --budget;
    ready = inner_->LinkReady() != 0;
  }
  if (!ready) ExpireQuietSequence();
}

// A sequence or character that has had nothing after it for the gap ends
// here: a lone ESC is the Esc key, anything else unfinished is dropped.
void CallerTerminal::ExpireQuietSequence() {
  if (key_state_ == KeyState::kGround && continuation_left_ == 0) return;
  if (options_.now() - last_byte_at_ < options_.sequence_gap) return;
  continuation_left_ = 0;
  if (key_state_ == KeyState::kEscape) Emit(kEsc);
  key_state_ = KeyState::kGround;
}

void CallerTerminal::TakeRaw(unsigned char byte) {
  last_byte_at_ = options_.now();
  if (charset_ == CallerCharset::kUtf8) {
    DecodeUtf8(byte);
  } else {
    TakeKey(byte);
  }
}

// Puts UTF-8 characters together. ASCII goes straight on; a byte that
// cannot stand where it stands ends the character being built (which is
// dropped) and is read afresh.
void CallerTerminal::DecodeUtf8(unsigned char byte) {
  if (continuation_left_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      if (--continuation_left_ == 0) EndCharacter();
      return;
    }
    continuation_left_ = 0;
  }
  if (byte < 0x80) {
    TakeKey(byte);
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    code_point_ = byte & 0x1F;
    continuation_left_ = 1;
    smallest_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_point_ = byte & 0x0F;
    continuation_left_ = 2;
    smallest_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_point_ = byte & 0x07;
    continuation_left_ = 3;
    smallest_ = 0x10000;
  }
  // Any other byte (a stray continuation, C0, C1, F5-FF) is no UTF-8.
}

// A whole character: its CP437 code goes on as a key; one CP437 lacks gets
// a beep, like a key the line does not take. Overlong forms, surrogates and
// the C1 controls are no characters and go without a sound.
void CallerTerminal::EndCharacter() {
  const char32_t ch = code_point_;
  if (ch < smallest_ || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF || ch < 0xA0) return;
  if (const auto code = CallerCp437(ch)) {
    TakeKey(*code);
  } else {
    LinkSend(kBell);  // after any output held back
  }
}

// The key reader. A byte that cannot continue the sequence being read ends
// it (the sequence is dropped) and is read afresh as a key.
void CallerTerminal::TakeKey(unsigned char byte) {
  switch (key_state_) {
    case KeyState::kGround:
      if (byte == kEsc) {
        key_state_ = KeyState::kEscape;
      } else if (byte == kDel) {
        Emit(kBackspace);
      } else if (byte != 0) {
        Emit(byte);
      }
      return;
    case KeyState::kEscape:
      if (byte == '[') {
        key_state_ = KeyState::kCsi;
        params_.clear();
        params_overflow_ = false;
      } else if (byte == 'O') {
        key_state_ = KeyState::kSs3;
      } else {
        key_state_ = KeyState::kGround;
        Emit(kEsc);
        TakeKey(byte);
      }
      return;
    case KeyState::kCsi:
      if (byte == '[' && params_.empty() && !params_overflow_) {
        key_state_ = KeyState::kLinuxFKey;
      } else if (IsParamOrIntermediate(byte)) {
        if (params_.size() < kMaxParams) {
          params_ += static_cast<char>(byte);
        } else {
          params_overflow_ = true;
        }
      } else {
        key_state_ = KeyState::kGround;
        if (IsFinal(byte)) {
          FinishCsi(byte);
        } else {
          TakeKey(byte);
        }
      }
      return;
    case KeyState::kSs3:
      // Old xterms put a modifier between: ESC O 5 A.
      if (IsParamOrIntermediate(byte)) return;
      key_state_ = KeyState::kGround;
      if (IsFinal(byte)) {
        CursorKey(byte);
      } else {
        TakeKey(byte);
      }
      return;
    case KeyState::kLinuxFKey:
      key_state_ = KeyState::kGround;
      if (!IsFinal(byte)) TakeKey(byte);
      return;
  }
}

// A whole CSI sequence from the caller: a cursor report is kept, a cursor
// key may become an arrow, everything else goes.
void CallerTerminal::FinishCsi(unsigned char final_byte) {
  if (params_overflow_) return;
  if (final_byte == 'R') {
    if (const auto report = ParseReport(params_)) report_ = report;
    return;
  }
  // Plain or with modifiers (ESC [ 1 ; 5 A); private forms are no keys.
  if (params_.find_first_of("<=>?") == std::string::npos) CursorKey(final_byte);
}

void CallerTerminal::CursorKey(unsigned char final_byte) {
  if (state_ == nullptr || state_->ArrowKeysToApp != 1) return;
  if (const auto scan_code = ArrowScanCode(final_byte)) Emit(*scan_code);
}

}  // namespace

std::unique_ptr<SerialLink> WrapCallerTerminal(std::unique_ptr<SerialLink> inner,
                                               const DoorState* state,
                                               CallerTerminalOptions options) {
  return std::make_unique<CallerTerminal>(std::move(inner), state, std::move(options));
}

}  // namespace vestibar
