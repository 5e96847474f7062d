// The messages between a running door and the sysop's consoles
// (vestibar-console) on the door's socket. No I/O here: bytes in, messages
// out, and back, so that both ends and the fuzzer share one codec.
//
// Every message is a four-byte header and a body:
//   bytes 0-1  length of the body, big-endian
//   byte  2    protocol version (kConsoleProtocolVersion)
//   byte  3    message type (ConsoleMessage)
// The header keeps this form in every version, so either end can tell a
// peer of another version from a broken one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vestibar {

class LocalScreen;

inline constexpr std::uint8_t kConsoleProtocolVersion = 1;
inline constexpr std::size_t kConsoleHeaderSize = 4;
// The longest body a console may send the door (a key is two bytes).
inline constexpr std::size_t kMaxConsoleBody = 16;
// The longest body the door sends (a screen is 4003 bytes).
inline constexpr std::size_t kMaxDoorBody = 8192;

enum class ConsoleMessage : std::uint8_t {
  // From a console.
  kQuery = 0x01,      // empty: the door answers kInfo and closes
  kAttach = 0x02,     // empty: the door answers kInfo, then screens; keys follow
  kKey = 0x03,        // a PC key text: one byte other than NUL, or NUL + scan code
  kShellDone = 0x04,  // empty: the shell kRunShell asked for has ended
  // From the door.
  kInfo = 0x81,       // ConsoleInfo, see EncodeConsoleInfo
  kScreen = 0x82,     // cursor row, column, visible flag, then 2000 x (character, attribute)
  kBeep = 0x83,       // empty
  kRunShell = 0x84,   // empty: this console pressed F5; the door waits for kShellDone
  kEnded = 0x85,      // empty: the door ends; its last screen came before
  kRefused = 0x86,    // one byte, ConsoleRefusal; the door closes
};

enum class ConsoleRefusal : std::uint8_t {
  kOtherUser = 1,  // the console runs as neither the door's user nor root
  kVersion = 2,    // the console speaks another protocol version
  kBusy = 3,       // too many consoles already
};

struct ConsoleFrame {
  ConsoleMessage type{};
  std::string body;
};

// One whole message.
std::string EncodeConsoleFrame(ConsoleMessage type, std::string_view body = {});

// Cuts a byte stream, split anywhere, into messages. A length above the
// limit or another version spoils the stream for good: nothing after it can
// be trusted to start a message.
class ConsoleFrameReader {
 public:
  enum class Status { kGood, kOversized, kOtherVersion };

  explicit ConsoleFrameReader(std::size_t max_body) : max_body_(max_body) {}
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole message; none while more bytes are needed or once the
  // stream is spoilt.
  std::optional<ConsoleFrame> Next();
  Status status() const { return status_; }
  // The version a spoilt stream's header named (kOtherVersion).
  int peer_version() const { return peer_version_; }

 private:
  std::size_t max_body_;
  std::string buffer_;
  std::size_t start_ = 0;  // where the next message begins in buffer_
  Status status_ = Status::kGood;
  int peer_version_ = kConsoleProtocolVersion;
};

// What the listing shows of one running door. Texts are CP437 as the door
// has them.
struct ConsoleInfo {
  int node = 0;
  std::string door_name;
  std::string door_version;
  std::string caller;
  int minutes_left = 0;
  long idle_seconds = 0;  // since the last key of the caller or the sysop
  std::string started;    // HH:MM
  bool operator==(const ConsoleInfo&) const = default;
};

// Tab-separated fields in the order above; tabs and line ends inside a text
// become blanks.
std::string EncodeConsoleInfo(const ConsoleInfo& info);
std::optional<ConsoleInfo> DecodeConsoleInfo(std::string_view body);

// The body of a kScreen message: the whole screen and its cursor.
std::string EncodeScreen(const LocalScreen& screen);
// Puts a kScreen body onto `screen`; false (and `screen` untouched) when
// the body is not one.
bool DecodeScreen(std::string_view body, LocalScreen& screen);

// What the door makes of the messages one console sends, in order. The
// first must be kQuery or kAttach; after kAttach come keys and kShellDone.
// Anything else closes the console: a malformed, oversized or unknown
// message, another version, a second hello.
class ConsoleRequests {
 public:
  enum class Kind { kQuery, kAttach, kKey, kShellDone, kClose };
  struct Request {
    Kind kind{};
    std::string key;                                       // kKey
    std::optional<ConsoleRefusal> refusal;                 // kClose: what to tell the console
  };

  void Feed(std::string_view bytes) { reader_.Feed(bytes); }
  // The next request; kClose once the stream is bad, and then always.
  std::optional<Request> Next();
  bool attached() const { return attached_; }

 private:
  ConsoleFrameReader reader_{kMaxConsoleBody};
  bool greeted_ = false;
  bool attached_ = false;
  bool closed_ = false;
};

// True for a key text a console may send: one byte other than NUL, or NUL
// followed by a scan code.
bool IsConsoleKey(std::string_view key);

}  // namespace vestibar
