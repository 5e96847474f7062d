// libFuzzer target for what arrives on a door's console socket: the door's
// reading of a console's messages (ConsoleRequests), and the console's
// reading of the door's (frames, screens, the listing's info).
//
// The input is the byte stream. Fed whole and fed in pieces (the first
// byte picks their size) it must give the same requests; every key handed
// to the door must be a key the local keyboard could give; once the door
// closes a console, nothing more comes from it. A crash, a sanitizer report
// or a broken rule is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/local_screen.h"
#include "platform/console_protocol.h"

namespace {

using namespace vestibar;
using Kind = ConsoleRequests::Kind;

std::vector<ConsoleRequests::Request> DoorReads(std::string_view stream, std::size_t piece) {
  ConsoleRequests requests;
  std::vector<ConsoleRequests::Request> out;
  bool closed = false;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    requests.Feed(stream.substr(at, piece));
    while (auto request = requests.Next()) {
      if (closed && request->kind != Kind::kClose) std::abort();
      if (request->kind == Kind::kKey && !IsConsoleKey(request->key)) std::abort();
      if ((request->kind == Kind::kKey || request->kind == Kind::kShellDone) && !requests.attached())
        std::abort();
      if (request->kind == Kind::kClose) {
        if (closed) break;  // it says so again on every call
        closed = true;
      }
      if (request->kind == Kind::kQuery) closed = true;  // its answer ends it
      out.push_back(*request);
      if (closed) break;
    }
    if (closed) break;
  }
  return out;
}

bool Same(const std::vector<ConsoleRequests::Request>& a, const std::vector<ConsoleRequests::Request>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].key != b[i].key || a[i].refusal != b[i].refusal) return false;
  return true;
}

void ConsoleReads(std::string_view stream) {
  ConsoleFrameReader reader(kMaxDoorBody);
  reader.Feed(stream);
  LocalScreen screen;
  while (auto frame = reader.Next()) {
    if (frame->body.size() > kMaxDoorBody) std::abort();
    if (frame->type == ConsoleMessage::kScreen && DecodeScreen(frame->body, screen)) {
      if (screen.CursorRow() < 1 || screen.CursorRow() > LocalScreen::kRows) std::abort();
    }
    if (frame->type == ConsoleMessage::kInfo) {
      if (auto info = DecodeConsoleInfo(frame->body)) {
        // What decodes must go out and come back the same.
        const std::string once = EncodeConsoleInfo(*info);
        const auto again = DecodeConsoleInfo(once);
        if (!again || EncodeConsoleInfo(*again) != once) std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 7;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto whole = DoorReads(stream, stream.size() + 1);
  if (!Same(whole, DoorReads(stream, piece))) std::abort();
  ConsoleReads(stream);
  return 0;
}
