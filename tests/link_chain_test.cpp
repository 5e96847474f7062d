// The caller's line as the door builds it: the Linux link, the telnet
// filter over it where one is wanted, the caller's terminal outermost. What
// the caller sent survives the door's re-open of the line, and bytes the
// line holds never wait behind ones it dropped.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/door_state.h"
#include "platform/caller_terminal.h"
#include "platform/posix_link.h"
#include "platform/telnet_link.h"
#include "support/link_io.h"

#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace vestibar {
namespace {

using testing::ReceiveFromLink;
using testing::SendAtCaller;
using testing::SignalsRestored;
using testing::WaitReadable;

enum class Chain { kPlain, kTelnet, kTerminal, kTelnetAndTerminal };
constexpr Chain kChains[] = {Chain::kPlain, Chain::kTelnet, Chain::kTerminal, Chain::kTelnetAndTerminal};

const char* NameOf(Chain chain) {
  switch (chain) {
    case Chain::kPlain: return "plain line";
    case Chain::kTelnet: return "telnet";
    case Chain::kTerminal: return "caller's terminal";
    case Chain::kTelnetAndTerminal: return "telnet and caller's terminal";
  }
  return "";
}

std::unique_ptr<SerialLink> Build(Chain chain, const std::string& setting, const DoorState& state) {
  std::unique_ptr<SerialLink> link = MakeLink(setting, 1);
  if (chain == Chain::kTelnet || chain == Chain::kTelnetAndTerminal) link = WrapTelnet(std::move(link));
  if (chain == Chain::kTerminal || chain == Chain::kTelnetAndTerminal)
    link = WrapCallerTerminal(std::move(link), &state);
  return link;
}

// The caller's end and the door's end of a socketpair or a pty, the door's
// end named as the door would name it (fd:N, or the pty's path). The test
// keeps the door's end open, as a BBS keeps its port.
struct Wire {
  explicit Wire(bool pty) {
    int fds[2] = {-1, -1};
    if (pty) {
      openpty(&fds[0], &fds[1], nullptr, nullptr, nullptr);
      termios raw{};
      tcgetattr(fds[1], &raw);
      cfmakeraw(&raw);
      tcsetattr(fds[1], TCSANOW, &raw);
      setting = ttyname(fds[1]);
    } else {
      socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
      setting = "fd:" + std::to_string(fds[1]);
    }
    caller = fds[0];
    door_end = fds[1];
  }
  ~Wire() {
    close(caller);
    close(door_end);
  }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  int caller = -1;
  int door_end = -1;
  std::string setting;
};

class LinkChainTest : public ::testing::Test {
 protected:
  LinkParams params_{.flow = 0};  // a pty's XON/XOFF is not under test
  DoorState state_;

 private:
  SignalsRestored signals_;
};

// The door closes and re-opens an idle line; what the caller typed just
// before, already taken into the line's buffers, comes after it.
TEST_F(LinkChainTest, ReopenKeepsWhatTheCallerSent) {
  for (const bool pty : {false, true}) {
    for (const Chain chain : kChains) {
      SCOPED_TRACE(std::string(NameOf(chain)) + (pty ? " on a pty" : " on a socket"));
      Wire wire(pty);
      auto link = Build(chain, wire.setting, state_);
      int word = 0;
      ASSERT_TRUE(link->LinkOpen(params_, word));
      SendAtCaller(wire.caller, "abc");
      ASSERT_EQ(ReceiveFromLink(*link, 1), "a");
      // The carrier check takes in whatever has come meanwhile.
      for (int tries = 0; tries < 1000 && !link->InputHeld(); ++tries) {
        WaitReadable(wire.door_end);
        link->LinkNoCarrier();
      }
      ASSERT_TRUE(link->InputHeld()) << "the rest is in the line's buffers";

      link->LinkClose();
      ASSERT_TRUE(link->LinkOpen(params_, word));
      EXPECT_EQ(ReceiveFromLink(*link, 2), "bc");
    }
  }
}

// Many NULs and then a key: after each read that gave nothing, the line
// says whether it still holds bytes. It must, up to the key, or the door
// would sleep with the key already in the line.
TEST_F(LinkChainTest, KeyBehindNulsIsNeverLeftWaiting) {
  for (const Chain chain : kChains) {
    SCOPED_TRACE(NameOf(chain));
    Wire wire(false);
    auto link = Build(chain, wire.setting, state_);
    int word = 0;
    ASSERT_TRUE(link->LinkOpen(params_, word));
    SendAtCaller(wire.caller, std::string(20000, '\0') + "k");
    ASSERT_TRUE(WaitReadable(wire.door_end));
    int reads = 0;
    int c = 0;
    while ((c = link->LinkRead()) == 0 && link->InputHeld()) ++reads;
    EXPECT_EQ(c, 'k') << "after " << reads << " empty reads the line said it held nothing";
  }
}

}  // namespace
}  // namespace vestibar
