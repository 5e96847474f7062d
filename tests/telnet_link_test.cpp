// The telnet filter over a scripted inner link (every byte the caller sends,
// every send the filter makes), and once over a real socketpair.
#include "platform/telnet_link.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_link.h"
#include "support/link_io.h"

namespace vestibar {
namespace {

constexpr int kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250;
constexpr int kGa = 249, kAyt = 246, kDm = 242, kNop = 241, kSe = 240;
constexpr int kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31, kCompress2 = 86;

// Bytes from a list of values, so that a NUL, or a digit after a hex
// escape, cannot be misread in a literal.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

std::string Repeat(const std::string& unit, int times) {
  std::string bytes;
  for (int i = 0; i < times; ++i) bytes += unit;
  return bytes;
}

// The offers the door makes when the line opens, as they must go out.
const std::string kOffers = Bytes({kIac, kWill, kEcho, kIac, kWill, kSga, kIac, kWill, kBinary,
                                   kIac, kDo, kBinary, kIac, kDo, kSga});

// The inner link playing the caller: Arrive makes bytes available, the
// filter takes them one at a time, and each send is recorded as one entry.
// Unlike tests/support's FakeLink, a waiting NUL shows in LinkReady, as it
// does on the real links.
class ScriptedLink : public SerialLink {
 public:
  bool LinkOpen(const LinkParams& params, int& word) override {
    if (params.fossil) word = open_result ? kFossilSignature : 0;
    open = open_result;
    return open_result;
  }
  void LinkClose() override {
    open = false;
    ++closes;
  }
  void LinkSend(std::string_view bytes) override { sends.emplace_back(bytes); }
  int LinkRead() override {
    if (Waiting() == 0) return 0;
    return static_cast<unsigned char>(incoming[taken++]);
  }
  int LinkReady() override {
    if (!carrier) event = true;
    return Waiting() > 0 ? 1 : 0;
  }
  void LinkPurge() override {
    taken = incoming.size();
    ++purges;
  }
  int LinkNoCarrier() override { return carrier ? 0 : 1; }
  void LinkSetDtr(int on) override { dtr += on ? '1' : '0'; }
  bool LinkHasModem() const override { return false; }
  bool CarrierEventRaised() const override { return event; }
  void ClearCarrierEvent() override { event = false; }
  int WaitFd() const override { return 42; }

  void Arrive(std::string_view bytes) { incoming.append(bytes); }
  std::size_t Waiting() const { return incoming.size() - taken; }
  std::string AllSent() const {
    std::string all;
    for (const std::string& send : sends) all += send;
    return all;
  }

  bool open_result = true;
  bool open = false;
  bool carrier = true;
  bool event = false;
  int closes = 0;
  int purges = 0;
  std::string dtr;
  std::string incoming;
  std::size_t taken = 0;
  std::vector<std::string> sends;
};

// A filter over a scripted link, the link kept for the test to drive.
struct Filter {
  explicit Filter(TelnetLimits limits = {}) {
    auto scripted = std::make_unique<ScriptedLink>();
    inner = scripted.get();
    link = WrapTelnet(std::move(scripted), limits);
  }

  // Opens the line and forgets the offers, so that sends are the answers.
  void Open() {
    int word = 0;
    ASSERT_TRUE(link->LinkOpen(LinkParams{}, word));
    inner->sends.clear();
  }

  // Reads through the filter until the caller's bytes are all taken and no
  // decoded byte waits.
  std::string ReadAll() {
    std::string got;
    for (;;) {
      if (link->LinkReady()) {
        got.push_back(static_cast<char>(link->LinkRead()));
      } else if (inner->Waiting() == 0) {
        return got;
      }
    }
  }

  std::string Feed(std::string_view bytes) {
    inner->Arrive(bytes);
    return ReadAll();
  }

  ScriptedLink* inner = nullptr;
  std::unique_ptr<SerialLink> link;
};

// What the door reads, and what the filter answers, when the caller's bytes
// arrive in these pieces, each read out before the next arrives.
struct Outcome {
  std::string decoded;
  std::string answers;
};

Outcome FeedInPieces(const std::vector<std::string>& pieces) {
  Filter filter;
  filter.Open();
  Outcome outcome;
  for (const std::string& piece : pieces) outcome.decoded += filter.Feed(piece);
  outcome.answers = filter.inner->AllSent();
  return outcome;
}

// ---------------------------------------------------------------------------
// Input: what the door reads of what the caller sends.

struct InputCase {
  const char* name;
  std::string input;
  std::string decoded;
};

std::string AllValuesEscaped() {
  std::string bytes;
  for (int value = 0; value < 255; ++value) bytes.push_back(static_cast<char>(value));
  return bytes + Bytes({kIac, kIac});
}

std::string AllValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

const std::vector<InputCase>& InputCases() {
  static const std::vector<InputCase> cases = {
      {"plain text", "Hello, caller!", "Hello, caller!"},
      {"escaped 0xFF", "a" + Bytes({kIac, kIac}) + "b" + Bytes({kIac, kIac}), "a\xff" "b\xff"},
      {"every byte value", AllValuesEscaped(), AllValues()},
      {"NUL and LF on their own", "a" + Bytes({0}) + "b\nc", "a" + Bytes({0}) + "b\nc"},
      {"negotiation",
       "x" + Bytes({kIac, kWill, kNaws}) + "y" +
           Bytes({kIac, kWont, kTtype, kIac, kDo, kEcho, kIac, kDont, 5}) + "z",
       "xyz"},
      {"commands", "a" + Bytes({kIac, kNop}) + "b" + Bytes({kIac, kGa, kIac, kDm}) + "c" +
                       Bytes({kIac, kAyt}),
       "abc"},
      {"subnegotiation with an escaped 0xFF",
       "a" + Bytes({kIac, kSb, kTtype, 0, 'v', 't', kIac, kIac, 'x', kIac, kSe}) + "b", "ab"},
      {"NAWS", Bytes({kIac, kSb, kNaws, 0, 80, 0, 24, kIac, kSe}) + "ok" +
                   Bytes({kIac, kSb, kNaws, 0, kIac, kIac, 0, kIac, kIac, kIac, kSe}),
       "ok"},
      {"NAWS with a bare 0xFF", Bytes({kIac, kSb, kNaws, 0, kIac, 0, 24, kIac, kSe}) + "k", "k"},
      {"TTYPE", Bytes({kIac, kSb, kTtype, 0}) + "ANSI-BBS" + Bytes({kIac, kSe}) + "go", "go"},
      {"COMPRESS2 never agreed", Bytes({kIac, kSb, kCompress2, kIac, kSe}) + "hello", "hello"},
      {"CR NUL", "ab" + Bytes({'\r', 0}) + "cd", "ab\rcd"},
      {"CR LF", "ab\r\ncd", "ab\rcd"},
      {"lone CR", "a\rb\r\r\n", "a\rb\r\r"},
      {"CR at the very end", "abc\r", "abc\r"},
      {"CR, a command, then LF", "a\r" + Bytes({kIac, kNop}) + "\nb", "a\rb"},
  };
  return cases;
}

TEST(TelnetLinkInput, SameBytesHoweverTheInputIsSplit) {
  for (const InputCase& test : InputCases()) {
    SCOPED_TRACE(test.name);
    const std::string& input = test.input;
    Outcome whole = FeedInPieces({input});
    EXPECT_EQ(whole.decoded, test.decoded);

    std::vector<std::string> single_bytes;
    for (char c : input) single_bytes.emplace_back(1, c);
    Outcome bytewise = FeedInPieces(single_bytes);
    EXPECT_EQ(bytewise.decoded, test.decoded) << "fed byte by byte";
    EXPECT_EQ(bytewise.answers, whole.answers) << "fed byte by byte";

    for (std::size_t at = 1; at < input.size(); ++at) {
      Outcome split = FeedInPieces({input.substr(0, at), input.substr(at)});
      EXPECT_EQ(split.decoded, test.decoded) << "split at " << at;
      EXPECT_EQ(split.answers, whole.answers) << "split at " << at;
    }
  }
}

// ---------------------------------------------------------------------------
// Output: what the caller receives of what the door sends.

TEST(TelnetLinkOutput, DoublesOnly0xFFInOneInnerSend) {
  Filter filter;
  filter.Open();
  filter.link->LinkSend(AllValues());
  std::string expected = AllValues() + Bytes({kIac});  // 0xFF is the last value
  ASSERT_EQ(filter.inner->sends.size(), 1u);
  EXPECT_EQ(filter.inner->sends[0], expected);

  filter.link->LinkSend(Bytes({kIac, kIac}));
  filter.link->LinkSend("\r\n");
  ASSERT_EQ(filter.inner->sends.size(), 3u);
  EXPECT_EQ(filter.inner->sends[1], Bytes({kIac, kIac, kIac, kIac}));
  EXPECT_EQ(filter.inner->sends[2], "\r\n");
}

TEST(TelnetLinkOutput, EmptySendSendsNothing) {
  Filter filter;
  filter.Open();
  filter.link->LinkSend("");
  EXPECT_TRUE(filter.inner->sends.empty());
}

// ---------------------------------------------------------------------------
// Opening and option negotiation.

TEST(TelnetLinkNegotiation, OpenSendsTheOffersInOneSendAndPassesTheFossilWord) {
  Filter filter;
  LinkParams params;
  params.fossil = true;
  int word = 0;
  ASSERT_TRUE(filter.link->LinkOpen(params, word));
  EXPECT_EQ(word, kFossilSignature);
  ASSERT_EQ(filter.inner->sends.size(), 1u);
  EXPECT_EQ(filter.inner->sends[0], kOffers);
}

TEST(TelnetLinkNegotiation, FailedOpenOffersNothing) {
  Filter filter;
  filter.inner->open_result = false;
  LinkParams params;
  params.fossil = true;
  int word = 7;
  EXPECT_FALSE(filter.link->LinkOpen(params, word));
  EXPECT_EQ(word, 0);
  EXPECT_TRUE(filter.inner->sends.empty());
}

struct AnswerCase {
  const char* name;
  std::string request;
  std::string answer;
};

TEST(TelnetLinkNegotiation, AnswersWhatTheCallerAsks) {
  const AnswerCase cases[] = {
      {"DO ECHO, offered already", Bytes({kIac, kDo, kEcho}), ""},
      {"DO SGA and BINARY, offered already", Bytes({kIac, kDo, kSga, kIac, kDo, kBinary}), ""},
      {"WILL SGA and BINARY, asked for already",
       Bytes({kIac, kWill, kSga, kIac, kWill, kBinary}), ""},
      {"DO TTYPE", Bytes({kIac, kDo, kTtype}), Bytes({kIac, kWont, kTtype})},
      {"WILL NAWS", Bytes({kIac, kWill, kNaws}), Bytes({kIac, kDont, kNaws})},
      {"WILL ECHO: the caller must not echo", Bytes({kIac, kWill, kEcho}),
       Bytes({kIac, kDont, kEcho})},
      {"DO COMPRESS2", Bytes({kIac, kDo, kCompress2}), Bytes({kIac, kWont, kCompress2})},
      {"ECHO agreed, then withdrawn", Bytes({kIac, kDo, kEcho, kIac, kDont, kEcho}),
       Bytes({kIac, kWont, kEcho})},
      {"an unknown option both ways", Bytes({kIac, kDo, 200, kIac, kWill, 200}),
       Bytes({kIac, kWont, 200, kIac, kDont, 200})},
  };
  for (const AnswerCase& test : cases) {
    SCOPED_TRACE(test.name);
    Filter filter;
    filter.Open();
    EXPECT_EQ(filter.Feed(test.request), "");
    EXPECT_EQ(filter.inner->AllSent(), test.answer);
    EXPECT_LE(filter.inner->sends.size(), 1u) << "answers to one read go out in one send";
  }
}

// The door re-opens an idle line; the caller's connection and its telnet
// session carry on: no second round of offers, and a command cut in two by
// the re-open is still a command.
TEST(TelnetLinkNegotiation, ReopeningContinuesTheSession) {
  Filter filter;
  filter.Open();
  EXPECT_EQ(filter.Feed("a" + Bytes({kIac})), "a");
  filter.link->LinkClose();
  int word = 0;
  filter.inner->sends.clear();
  ASSERT_TRUE(filter.link->LinkOpen(LinkParams{}, word));
  EXPECT_EQ(filter.inner->AllSent(), "");
  EXPECT_EQ(filter.Feed(Bytes({kDo, kEcho}) + "b"), "b");
}

// ---------------------------------------------------------------------------
// A peer that misbehaves cannot grow memory or hold the door.

TEST(TelnetLinkBounds, EndlessSubnegotiationNeverLeaksIntoTheData) {
  Filter filter;
  filter.Open();
  std::string body(1024 * 1024, 'A');
  EXPECT_EQ(filter.Feed(Bytes({kIac, kSb, kTtype}) + body), "");
  EXPECT_EQ(filter.Feed(Bytes({kIac, kSe}) + "hi"), "hi");
  EXPECT_TRUE(filter.inner->sends.empty());
}

TEST(TelnetLinkBounds, GuardPassesOnlyTheCappedBodyOfASubnegotiation) {
  TelnetLimits limits;
  TelnetInputGuard guard(limits);
  std::string passed;
  guard.Screen(Bytes({kIac, kSb, kTtype}), passed);
  std::string chunk = std::string(4000, 'A') + Bytes({kIac, kIac}) + Bytes({kIac, 'x'});
  for (int i = 0; i < 256; ++i) guard.Screen(chunk, passed);
  EXPECT_EQ(passed.size(), 3 + limits.subnegotiation_cap);
  EXPECT_EQ(passed.substr(0, 3), Bytes({kIac, kSb, kTtype}));

  passed.clear();
  guard.Screen(Bytes({kIac, kSe}) + "ok", passed);
  EXPECT_EQ(passed, Bytes({kIac, kSe}) + "ok");
}

TEST(TelnetLinkBounds, FloodStopsDrainingAtTheDecodedCapAndLosesNothing) {
  TelnetLimits limits;
  Filter filter(limits);
  filter.Open();
  std::string flood(1024 * 1024, '\0');
  for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>('!' + i % 90);
  filter.inner->Arrive(flood);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(filter.link->LinkReady());
  EXPECT_LE(filter.inner->taken, limits.decoded_cap);
  EXPECT_GT(filter.inner->taken, 0u);
  EXPECT_EQ(filter.ReadAll(), flood);
}

TEST(TelnetLinkBounds, CommandsAloneNeverHoldTheDoorPastTheDrainBudget) {
  TelnetLimits limits;
  Filter filter(limits);
  filter.Open();
  filter.inner->Arrive(Repeat(Bytes({kIac, kNop}), 512 * 1024));
  EXPECT_FALSE(filter.link->LinkReady());
  EXPECT_GT(filter.inner->taken, 0u);
  EXPECT_LE(filter.inner->taken, limits.drain_budget);
}

TEST(TelnetLinkBounds, NegotiationLoopGetsBoundedAnswers) {
  TelnetLimits limits;
  Filter filter(limits);
  filter.Open();
  std::string loop = Repeat(Bytes({kIac, kDo, kEcho, kIac, kDont, kEcho}), 10000);
  EXPECT_EQ(filter.Feed(loop + "ok"), "ok");
  std::string answers = filter.inner->AllSent();
  EXPECT_GT(answers.size(), 0u);
  EXPECT_LE(answers.size(), 3u * static_cast<std::size_t>(limits.negotiations_per_option));
  EXPECT_EQ(answers.substr(0, 6), Bytes({kIac, kWont, kEcho, kIac, kWill, kEcho}));

  // The limit is per option: another option is still answered.
  filter.inner->sends.clear();
  filter.Feed(Bytes({kIac, kDo, kTtype}));
  EXPECT_EQ(filter.inner->AllSent(), Bytes({kIac, kWont, kTtype}));
}

// ---------------------------------------------------------------------------
// Carrier, DTR, purge and close are the inner link's.

TEST(TelnetLinkDelegation, CarrierAndLineControlGoToTheInnerLink) {
  Filter filter;
  filter.Open();
  EXPECT_EQ(filter.link->WaitFd(), 42);
  EXPECT_EQ(filter.link->LinkNoCarrier(), 0);
  filter.inner->carrier = false;
  EXPECT_EQ(filter.link->LinkNoCarrier(), 1);
  EXPECT_FALSE(filter.link->CarrierEventRaised());
  filter.link->LinkReady();  // the inner link's carrier check raises the event
  EXPECT_TRUE(filter.link->CarrierEventRaised());
  filter.link->ClearCarrierEvent();
  EXPECT_FALSE(filter.inner->event);
  filter.link->LinkSetDtr(0);
  filter.link->LinkSetDtr(1);
  EXPECT_EQ(filter.inner->dtr, "01");
  filter.link->LinkClose();
  EXPECT_EQ(filter.inner->closes, 1);
}

TEST(TelnetLinkDelegation, CarrierIsCheckedEvenWithAFullQueue) {
  TelnetLimits limits;
  limits.decoded_cap = 4;
  Filter filter(limits);
  filter.Open();
  filter.inner->Arrive("abcdefgh");
  ASSERT_TRUE(filter.link->LinkReady());
  filter.inner->carrier = false;
  EXPECT_TRUE(filter.link->LinkReady());
  EXPECT_TRUE(filter.link->CarrierEventRaised());
}

TEST(TelnetLinkDelegation, PurgeDropsDecodedBytesAndTheWaitingCr) {
  Filter filter;
  filter.Open();
  filter.inner->Arrive("queued");
  ASSERT_TRUE(filter.link->LinkReady());
  filter.link->LinkPurge();
  EXPECT_EQ(filter.inner->purges, 1);
  EXPECT_FALSE(filter.link->LinkReady());

  // A CR read before the purge no longer swallows an LF after it.
  EXPECT_EQ(filter.Feed("ab\r"), "ab\r");
  filter.link->LinkPurge();
  EXPECT_EQ(filter.Feed("\nz"), "\nz");
}

// ---------------------------------------------------------------------------
// Over a real socketpair: the filter around the "fd:N" link.

using testing::ReceiveAtCaller;
using testing::ReceiveFromLink;
using testing::SignalsRestored;

TEST(TelnetLinkSocket, TelnetCallerOverASocketpair) {
  SignalsRestored signals;
  int fds[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0) << std::strerror(errno);
  int caller = fds[0];
  auto link = WrapTelnet(MakeLink("fd:" + std::to_string(fds[1]), 1));
  LinkParams params;
  params.fossil = true;
  int word = 0;
  ASSERT_TRUE(link->LinkOpen(params, word));
  EXPECT_EQ(word, kFossilSignature);
  EXPECT_EQ(ReceiveAtCaller(caller, kOffers.size()), kOffers);

  std::string typed = Bytes({kIac, kDo, kEcho, kIac, kWill, kNaws}) +
                      Bytes({kIac, kSb, kNaws, 0, 80, 0, 24, kIac, kSe}) + "hi" +
                      Bytes({'\r', 0, kIac, kIac}) + "you\r\n";
  ASSERT_EQ(write(caller, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  EXPECT_EQ(ReceiveFromLink(*link, 8), "hi\r\xff" "you\r");
  EXPECT_EQ(ReceiveAtCaller(caller, 3), Bytes({kIac, kDont, kNaws}));

  link->LinkSend("\xff" "bye\r\n");
  EXPECT_EQ(ReceiveAtCaller(caller, 7), "\xff\xff" "bye\r\n");

  close(caller);
  EXPECT_EQ(ReceiveFromLink(*link, 1), "");
  EXPECT_EQ(link->LinkNoCarrier(), 1);
  EXPECT_TRUE(link->CarrierEventRaised());
  link->LinkClose();
  close(fds[1]);
}

}  // namespace
}  // namespace vestibar
