/*
 * Converts the messages between a door and its consoles into bytes and back, without doing any I/O
 * itself. Every frame is a four-byte header followed by a body. ConsoleFrameReader buffers the
 * bytes it is fed and hands out whole frames until a bad header spoils the stream for good.
 * ConsoleRequests wraps one reader and enforces the order a console must keep: kQuery or kAttach
 * first, then keys and kShellDone only once attached, closing on anything else and staying closed.
 * Info travels as tab-separated text, and a screen as a fixed-size block of cursor bytes followed
 * by character/attribute pairs.
 */
#include "platform/console_protocol.h"

#include <array>
#include <charconv>
#include <vector>

#include "base/local_screen.h"

namespace vestibar {

namespace {

constexpr std::size_t kScreenCells = LocalScreen::kRows * LocalScreen::kCols;
// Three cursor bytes (row, column, visible), then two bytes per cell, which makes the 4003 bytes
// the header names.
constexpr std::size_t kScreenBody = 3 + 2 * kScreenCells;
constexpr std::size_t kInfoFields = 7;

std::string Header(std::size_t length, ConsoleMessage type) {
  // The length goes high byte first, so a 4003-byte body starts 0x0F, 0xA3.
  return {static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF),
          static_cast<char>(kConsoleProtocolVersion), static_cast<char>(type)};
}

// A text field of the info: nothing in it may end the field or the record.
std::string Field(std::string_view text) {
  std::string field(text);
  for (char& c : field)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return field;
}

// Each tab ends a field and empty fields are kept, so "a\t\tb" gives three fields and an empty
// body gives one empty field.
std::vector<std::string_view> SplitTabs(std::string_view body) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = body.find('\t', at);
    fields.push_back(body.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, overflow and trailing characters such as "12x" all fail, so each field must be a
  // whole number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Only the console-sent types 0x01 to 0x04 count; the door's own types (0x81 and up) arriving from
// a console are unknown here.
bool IsKnownFromConsole(std::uint8_t type) { return type >= 0x01 && type <= 0x04; }

}  // namespace

std::string EncodeConsoleFrame(ConsoleMessage type, std::string_view body) {
  std::string frame = Header(body.size(), type);
  frame.append(body);
  return frame;
}

std::optional<ConsoleFrame> ConsoleFrameReader::Next() {
  // A spoilt stream stays spoilt, so every later call returns nothing.
  if (status_ != Status::kGood) return std::nullopt;
  const std::size_t available = buffer_.size() - start_;
  if (available < kConsoleHeaderSize) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer_[start_ + i]); };
  const std::size_t length = static_cast<std::size_t>(byte(0)) << 8 | byte(1);
  // The version is checked before the length, so a peer of another version is reported as such
  // even when its length is also too large.
  if (byte(2) != kConsoleProtocolVersion) {
    status_ = Status::kOtherVersion;
    peer_version_ = byte(2);
    return std::nullopt;
  }
  if (length > max_body_) {
    status_ = Status::kOversized;
    return std::nullopt;
  }
  // The header is whole but the body is not yet; nothing is consumed, and the same header is read
  // again on the next call.
  if (available < kConsoleHeaderSize + length) return std::nullopt;
  ConsoleFrame frame{static_cast<ConsoleMessage>(byte(3)),
                     buffer_.substr(start_ + kConsoleHeaderSize, length)};
  start_ += kConsoleHeaderSize + length;
  // Drop what was read once it is most of the buffer, so that it neither
  // grows nor gets copied on every message.
  if (start_ == buffer_.size() || start_ > 4096) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return frame;
}

std::string EncodeConsoleInfo(const ConsoleInfo& info) {
  return std::to_string(info.node) + '\t' + Field(info.door_name) + '\t' + Field(info.door_version) +
         '\t' + Field(info.caller) + '\t' + std::to_string(info.minutes_left) + '\t' +
         std::to_string(info.idle_seconds) + '\t' + Field(info.started);
}

std::optional<ConsoleInfo> DecodeConsoleInfo(std::string_view body) {
  const std::vector<std::string_view> fields = SplitTabs(body);
  // Field turns tabs into blanks when encoding, so a count other than seven means the body is
  // malformed.
  if (fields.size() != kInfoFields) return std::nullopt;
  const auto node = ParseNumber<int>(fields[0]);
  const auto minutes = ParseNumber<int>(fields[4]);
  const auto idle = ParseNumber<long>(fields[5]);
  if (!node || !minutes || !idle) return std::nullopt;
  return ConsoleInfo{*node,    std::string(fields[1]), std::string(fields[2]), std::string(fields[3]),
                     *minutes, *idle,                  std::string(fields[6])};
}

std::string EncodeScreen(const LocalScreen& screen) {
  std::string body;
  body.reserve(kScreenBody);
  body += static_cast<char>(screen.CursorRow());
  body += static_cast<char>(screen.CursorCol());
  body += static_cast<char>(screen.CursorVisible() ? 1 : 0);
  for (int row = 1; row <= LocalScreen::kRows; ++row) {
    for (int col = 1; col <= LocalScreen::kCols; ++col) {
      const Cell& cell = screen.At(row, col);
      body += static_cast<char>(cell.ch);
      body += static_cast<char>(cell.attr);
    }
  }
  return body;
}

bool DecodeScreen(std::string_view body, LocalScreen& screen) {
  if (body.size() != kScreenBody) return false;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(body[i]); };
  const int row = byte(0), col = byte(1), visible = byte(2);
  // Every byte of the cursor is checked before any cell is written; this is what leaves `screen`
  // untouched when false is returned.
  if (row < 1 || row > LocalScreen::kRows || col < 1 || col > LocalScreen::kCols || visible > 1)
    return false;
  for (std::size_t i = 0; i < kScreenCells; ++i) {
    // Cells go row by row, so cell index kCols is the first cell of row 2.
    const int cell_row = static_cast<int>(i) / LocalScreen::kCols + 1;
    const int cell_col = static_cast<int>(i) % LocalScreen::kCols + 1;
    const Cell cell{byte(3 + 2 * i), byte(4 + 2 * i)};
    // Only cells that differ are put onto the screen.
    if (screen.At(cell_row, cell_col) != cell) screen.Put(cell_row, cell_col, cell);
  }
  screen.MoveCursor(row, col);
  screen.ShowCursor(visible == 1);
  return true;
}

bool IsConsoleKey(std::string_view key) {
  // An empty key, or one of three or more bytes, is never a key.
  if (key.size() == 1) return key[0] != '\0';
  return key.size() == 2 && key[0] == '\0';
}

std::optional<ConsoleRequests::Request> ConsoleRequests::Next() {
  // Once closed, every call keeps answering kClose.
  if (closed_) return Request{Kind::kClose};
  std::optional<ConsoleFrame> frame = reader_.Next();
  const auto close = [this](std::optional<ConsoleRefusal> refusal = std::nullopt) {
    closed_ = true;
    return Request{Kind::kClose, {}, refusal};
  };
  if (!frame) {
    switch (reader_.status()) {
      case ConsoleFrameReader::Status::kGood: return std::nullopt;
      case ConsoleFrameReader::Status::kOversized: return close();
      case ConsoleFrameReader::Status::kOtherVersion: return close(ConsoleRefusal::kVersion);
    }
    // Any status not listed above closes the console without a refusal.
    return close();
  }
  const auto type = static_cast<std::uint8_t>(frame->type);
  if (!IsKnownFromConsole(type)) return close();
  switch (frame->type) {
    case ConsoleMessage::kQuery:
    case ConsoleMessage::kAttach:
      // A second hello, or a hello with a body, closes the console.
      if (greeted_ || !frame->body.empty()) return close();
      greeted_ = true;
      if (frame->type == ConsoleMessage::kQuery) {
        // One answer and the conversation is over.
        closed_ = true;
        return Request{Kind::kQuery};
      }
      attached_ = true;
      return Request{Kind::kAttach};
    case ConsoleMessage::kKey:
      // A key sent before attaching, or one that is not a valid key text, closes the console.
      if (!attached_ || !IsConsoleKey(frame->body)) return close();
      return Request{Kind::kKey, std::move(frame->body)};
    case ConsoleMessage::kShellDone:
      if (!attached_ || !frame->body.empty()) return close();
      return Request{Kind::kShellDone};
    default: return close();
  }
}

}  // namespace vestibar
