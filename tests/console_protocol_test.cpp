/*
 * Tests the framed protocol between a door and its sysop consoles. A frame is a two-byte
 * big-endian body length, a version byte and a type byte, followed by the body. ConsoleRequests is
 * the door's reading of a console stream: it turns frames into requests and ends the stream with a
 * close request on anything outside the protocol. ConsoleFrameReader splits frames and reports why
 * it stopped. The screen and info encodings are checked to come back whole or to be refused.
 */
#include "platform/console_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/local_screen.h"
#include "support/fakes.h"

namespace vestibar {
namespace {

using testing::Visible;
using Kind = ConsoleRequests::Kind;

// A well-formed frame of the current version.
std::string Frame(ConsoleMessage type, std::string_view body = {}) { return EncodeConsoleFrame(type, body); }

// A frame with any header bytes, for streams no honest peer sends.
std::string RawFrame(std::size_t length, int version, int type, std::string_view body) {
  // The length is written as its high byte then its low byte, so 0xFFFF becomes FF FF. Any bits
  // above 16 are lost.
  return std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF),
                     static_cast<char>(version), static_cast<char>(type)} +
         std::string(body);
}

std::string Key(std::string_view key) { return Frame(ConsoleMessage::kKey, key); }

// Everything a door makes of a stream fed in pieces of `step` bytes.
std::vector<ConsoleRequests::Request> Requests(const std::string& stream, std::size_t step) {
  // The stream is fed `step` bytes at a time, and all requests are drained after each piece. A
  // step longer than the stream feeds it whole.
  ConsoleRequests requests;
  std::vector<ConsoleRequests::Request> out;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    requests.Feed(std::string_view(stream).substr(at, step));
    while (auto request = requests.Next()) {
      out.push_back(*request);
      // The first close ends the reading, so nothing after it is counted.
      if (request->kind == Kind::kClose) return out;
    }
  }
  return out;
}

std::string Describe(const std::vector<ConsoleRequests::Request>& requests) {
  std::string text;
  for (const auto& r : requests) {
    // Indexed by the value of Kind, so this list must follow the enum's order. A refusal is
    // printed as its number.
    static const char* const kNames[] = {"query", "attach", "key", "shell-done", "close"};
    text += kNames[static_cast<int>(r.kind)];
    if (r.kind == Kind::kKey) text += "(" + Visible(r.key) + ")";
    if (r.refusal) text += "(refuse " + std::to_string(static_cast<int>(*r.refusal)) + ")";
    text += " ";
  }
  return text;
}

// A key is one byte, or two bytes beginning with NUL. Keys count only after the single attach, and
// a query ends the conversation. The last case ends in four bytes of a five-byte key frame, which
// yields no request and no close.
TEST(ConsoleProtocolTest, DoorReadsWhatConsolesSendAndClosesOnAnythingElse) {
  const std::string attach = Frame(ConsoleMessage::kAttach);
  const struct {
    const char* what;
    std::string stream;
    std::string expected;
  } kCases[] = {
      {"keys after attach", attach + Key("a") + Key(std::string("\0\x47", 2)) + Frame(ConsoleMessage::kShellDone),
       "attach key(a) key(\\x00G) shell-done "},
      {"a query is the whole conversation", Frame(ConsoleMessage::kQuery) + Key("a"), "query close "},
      {"a key before attach", Key("a"), "close "},
      {"a second hello", attach + attach, "attach close "},
      {"a NUL alone is no key", attach + Key(std::string(1, '\0')), "attach close "},
      {"three bytes are no key", attach + Key("abc"), "attach close "},
      {"an empty key", attach + Key(""), "attach close "},
      {"a hello with a body", Frame(ConsoleMessage::kAttach, "x"), "close "},
      {"a door's message from a console", attach + Frame(ConsoleMessage::kScreen), "attach close "},
      {"an unknown type", attach + RawFrame(0, kConsoleProtocolVersion, 0x7F, ""), "attach close "},
      {"oversized", attach + RawFrame(kMaxConsoleBody + 1, kConsoleProtocolVersion, 3, ""), "attach close "},
      {"oversized, however long", RawFrame(0xFFFF, kConsoleProtocolVersion, 2, ""), "close "},
      {"another version", RawFrame(0, kConsoleProtocolVersion + 1, 2, ""), "close(refuse 2) "},
      {"half a message waits", attach + Key("a").substr(0, 4), "attach "},
  };
  for (const auto& c : kCases) {
    // Whole, and split at every offset: the same requests.
    for (std::size_t step : {c.stream.size() + 1, std::size_t{1}, std::size_t{3}}) {
      // Each stream is read three ways: whole, byte by byte, and in threes. All three must
      // describe the same requests.
      EXPECT_EQ(Describe(Requests(c.stream, step)), c.expected) << c.what << ", pieces of " << step;
    }
  }
}

TEST(ConsoleProtocolTest, ClosedStreamStaysClosed) {
  ConsoleRequests requests;
  requests.Feed(Key("a"));
  // A key before attach closes the stream.
  ASSERT_EQ(requests.Next()->kind, Kind::kClose);
  requests.Feed(Frame(ConsoleMessage::kAttach));
  // Once closed, the stream answers even a valid attach with another close and never becomes
  // attached.
  EXPECT_EQ(requests.Next()->kind, Kind::kClose);
  EXPECT_FALSE(requests.attached());
}

TEST(ConsoleProtocolTest, FramesComeApartAtAnySplit) {
  const std::string body(300, 'x');
  const std::string stream = Frame(ConsoleMessage::kInfo, "one") + Frame(ConsoleMessage::kBeep) +
                             Frame(ConsoleMessage::kScreen, body) + Frame(ConsoleMessage::kEnded);
  // The body length is 3, the version is 1 and the type is 0x81, followed by the body.
  EXPECT_EQ(Visible(Frame(ConsoleMessage::kInfo, "one")), "\\x00\\x03\\x01\\x81one");
  // Cuts run from 0 to the full size, so the first piece or the second piece may be empty.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    // The limit is kMaxDoorBody, which must admit the 300-byte screen body.
    ConsoleFrameReader reader(kMaxDoorBody);
    std::vector<ConsoleFrame> frames;
    reader.Feed(std::string_view(stream).substr(0, cut));
    while (auto frame = reader.Next()) frames.push_back(*frame);
    reader.Feed(std::string_view(stream).substr(cut));
    while (auto frame = reader.Next()) frames.push_back(*frame);
    ASSERT_EQ(frames.size(), 4u) << "cut at " << cut;
    EXPECT_EQ(frames[0].body, "one");
    EXPECT_EQ(frames[1].type, ConsoleMessage::kBeep);
    EXPECT_EQ(frames[2].body, body);
    EXPECT_EQ(frames[3].type, ConsoleMessage::kEnded);
  }
}

TEST(ConsoleProtocolTest, ReaderTellsAnotherVersionFromAnOversizedMessage) {
  ConsoleFrameReader other(kMaxDoorBody);
  // A body of 2 bytes fits within the limit, so only the version byte 7 stops the reader. The
  // version is kept for peer_version.
  other.Feed(RawFrame(2, 7, 0x81, "hi"));
  EXPECT_FALSE(other.Next().has_value());
  EXPECT_EQ(other.status(), ConsoleFrameReader::Status::kOtherVersion);
  EXPECT_EQ(other.peer_version(), 7);

  ConsoleFrameReader oversized(10);
  // The length is one over the limit of 10.
  oversized.Feed(RawFrame(11, kConsoleProtocolVersion, 0x81, ""));
  EXPECT_FALSE(oversized.Next().has_value());
  EXPECT_EQ(oversized.status(), ConsoleFrameReader::Status::kOversized);
  // Nothing after a spoilt header is read as a message.
  oversized.Feed(Frame(ConsoleMessage::kBeep));
  // The reader stays stopped, so even a valid frame fed afterwards gives nothing.
  EXPECT_FALSE(oversized.Next().has_value());
}

TEST(ConsoleProtocolTest, ScreenTravelsWhole) {
  LocalScreen door;
  for (int row = 1; row <= LocalScreen::kRows; ++row)
    for (int col = 1; col <= LocalScreen::kCols; ++col)
      door.Put(row, col, Cell{static_cast<std::uint8_t>(row * 7 + col), static_cast<std::uint8_t>(row * 13 + col * 3)});
  // The cursor sits at the last cell and is hidden, so the decoded screen must carry both.
  door.MoveCursor(25, 80);
  door.ShowCursor(false);
  const std::string body = EncodeScreen(door);
  ASSERT_LE(body.size(), kMaxDoorBody);

  LocalScreen console;
  ASSERT_TRUE(DecodeScreen(body, console));
  for (int row = 1; row <= LocalScreen::kRows; ++row)
    for (int col = 1; col <= LocalScreen::kCols; ++col)
      ASSERT_EQ(console.At(row, col), door.At(row, col)) << row << "," << col;
  EXPECT_EQ(console.CursorRow(), 25);
  EXPECT_EQ(console.CursorCol(), 80);
  EXPECT_FALSE(console.CursorVisible());

  // A body that is no screen leaves the screen as it was.
  const std::uint64_t version = console.Version();
  std::string bad_cursor = body;
  // The first byte is set to 26, one more than the row count.
  bad_cursor[0] = 26;
  // The bad bodies are one byte short, one byte long, the altered first byte, and empty.
  for (const std::string& bad : {body.substr(1), body + "x", bad_cursor, std::string()}) {
    EXPECT_FALSE(DecodeScreen(bad, console)) << bad.size();
  }
  // An unchanged Version shows that each failed decode wrote nothing to the screen.
  EXPECT_EQ(console.Version(), version);
}

TEST(ConsoleProtocolTest, InfoTravelsWithItsTextsKeptInTheirFields) {
  const ConsoleInfo info{12, "Quill\tmere", "1.2", "Ada\r\nLovelace \x8E", 59, 3, "14:02"};
  const auto back = DecodeConsoleInfo(EncodeConsoleInfo(info));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->node, 12);
  // Each tab or CR or LF byte comes back as one space, so "\r\n" becomes two spaces. Byte 0x8E
  // passes through as it is.
  EXPECT_EQ(back->door_name, "Quill mere");
  EXPECT_EQ(back->caller, "Ada  Lovelace \x8E");
  EXPECT_EQ(back->minutes_left, 59);
  EXPECT_EQ(back->idle_seconds, 3);
  EXPECT_EQ(back->started, "14:02");
  // A valid info needs exactly seven tab-separated fields with numeric values where numbers
  // belong. The bad ones are empty, have six fields, have eight fields, or have "x" or "5x" where
  // a number goes.
  for (const char* bad : {"", "1\ta\tb\tc\t5\t6", "x\ta\tb\tc\t5\t6\t7", "1\ta\tb\tc\t5\t6\t7\t8", "1\ta\tb\tc\t5x\t6\t7"})
    EXPECT_FALSE(DecodeConsoleInfo(bad).has_value()) << Visible(bad);
}

}  // namespace
}  // namespace vestibar
