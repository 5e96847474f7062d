// A sysop console that speaks the door's socket protocol directly, for
// tests: it sends what a test tells it to and keeps everything the door
// sends, the screen decoded the way vestibar-console decodes it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/local_screen.h"
#include "platform/console_protocol.h"

namespace vestibar::testing {

class ConsolePeer {
 public:
  // Connects to the socket at `path`; connected() tells whether it could.
  explicit ConsolePeer(const std::string& path);
  ~ConsolePeer();
  ConsolePeer(const ConsolePeer&) = delete;
  ConsolePeer& operator=(const ConsolePeer&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Raw bytes, or one message.
  void SendBytes(const std::string& bytes);
  void Send(ConsoleMessage type, std::string_view body = {});
  void Attach() { Send(ConsoleMessage::kAttach); }
  void Key(const std::string& key) { Send(ConsoleMessage::kKey, key); }

  // Reads what has come without waiting.
  void Take();
  // Reads until `done` holds; false when it did not within `limit`.
  bool WaitUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads until the door has closed the connection.
  bool WaitClosed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return WaitUntil([this] { return closed; }, limit);
  }
  // How many messages of `type` came so far.
  int Count(ConsoleMessage type) const;

  std::vector<ConsoleFrame> frames;  // every message, in order
  std::optional<ConsoleInfo> info;   // the last kInfo
  LocalScreen screen;                // as the last kScreen left it
  int screens = 0;
  bool closed = false;               // the door closed the connection
  bool spoilt = false;               // the door sent what is no message

 private:
  int fd_ = -1;
  ConsoleFrameReader reader_{kMaxDoorBody};
};

}  // namespace vestibar::testing
