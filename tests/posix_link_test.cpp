// The Linux link backends over real descriptors. A socketpair or a
// pseudo-terminal plays the caller; the link gets the other end as "fd:N",
// as the pty slave's path, or (in a forked child) as its stdin/stdout.
#include "platform/posix_link.h"
#include "platform/system_clock.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/link_io.h"

namespace vestibar {
namespace {

using testing::NothingWaiting;
using testing::ReceiveAtCaller;
using testing::ReceiveFromLink;
using testing::SendAtCaller;
using testing::SignalsRestored;
using testing::WaitReadable;

// Bounds every wait, so that a link losing bytes fails the test instead of
// hanging it. Nothing is measured against it.
constexpr int kSafetyMs = 5000;

std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// A long text in which every byte value occurs and no short period repeats.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31) ^ (i >> 9));
  return bytes;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// Forks; the child runs `body` and exits with its result.
pid_t StartChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// The child's exit code, or 128 + the signal that killed it.
int WaitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every test that opens a link in the runner's own process.
class PosixLinkTest : public ::testing::Test {
 private:
  SignalsRestored signals_;
};

enum class Wire { kSocketFd, kPtyFd, kPtyPath };

// A caller and the line to it. `caller` is the end the test plays the
// caller on (socket peer or pty master); `link_end` is the end the link
// uses (socket or pty slave), which the test keeps open as a BBS would.
class Line {
 public:
  explicit Line(Wire wire) : wire_(wire) {
    int fds[2] = {-1, -1};
    if (wire == Wire::kSocketFd) {
      socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    } else {
      openpty(&fds[0], &fds[1], nullptr, nullptr, nullptr);
      // Cooked but without echo, so that what the caller types after the
      // link handed the slave back does not come straight back at it.
      termios settings{};
      tcgetattr(fds[1], &settings);
      settings.c_lflag &= ~ECHO;
      tcsetattr(fds[1], TCSANOW, &settings);
    }
    caller_ = fds[0];
    link_end_ = fds[1];
  }
  ~Line() {
    if (caller_ >= 0) close(caller_);
    if (link_end_ >= 0) close(link_end_);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // The VESTIBAR_LINK value that names this line.
  std::string Setting() const {
    if (wire_ == Wire::kPtyPath) return ttyname(link_end_);
    return "fd:" + std::to_string(link_end_);
  }
  bool IsPty() const { return wire_ != Wire::kSocketFd; }
  int caller() const { return caller_; }
  int link_end() const { return link_end_; }
  // The caller goes: socket closed, or pty master closed (a hang-up).
  void DropCaller() {
    close(caller_);
    caller_ = -1;
  }

 private:
  Wire wire_;
  int caller_ = -1;
  int link_end_ = -1;
};

LinkParams PlainParams() {
  LinkParams params;
  params.flow = 0;  // XON/XOFF on a device would swallow 0x11 and 0x13
  return params;
}

// ---------------------------------------------------------------------------
// What VESTIBAR_LINK names.

struct SettingCase {
  std::string_view setting;
  int com_port;
  LinkKind kind;
  int fd;
  std::string_view path;
};

TEST(PosixLinkSetting, ReadsEachForm) {
  const SettingCase cases[] = {
      {"stdio", 1, LinkKind::kStdio, -1, ""},
      {"fd:0", 1, LinkKind::kInherited, 0, ""},
      {"fd:17", 3, LinkKind::kInherited, 17, ""},
      {"/dev/ttyUSB0", 2, LinkKind::kDevice, -1, "/dev/ttyUSB0"},
      {"", 1, LinkKind::kDevice, -1, "/dev/ttyS0"},
      {"", 4, LinkKind::kDevice, -1, "/dev/ttyS3"},
      {"", 0, LinkKind::kInvalid, -1, ""},
      {"fd:", 1, LinkKind::kInvalid, -1, ""},
      {"fd:x", 1, LinkKind::kInvalid, -1, ""},
      {"fd:-1", 1, LinkKind::kInvalid, -1, ""},
      {"fd:+3", 1, LinkKind::kInvalid, -1, ""},
      {"fd:3 ", 1, LinkKind::kInvalid, -1, ""},
      {"fd:99999999999", 1, LinkKind::kInvalid, -1, ""},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE("setting \"" + std::string(c.setting) + "\" com " + std::to_string(c.com_port));
    LinkTarget setting = ParseLinkSetting(c.setting, c.com_port);
    EXPECT_EQ(setting.kind, c.kind);
    EXPECT_EQ(setting.fd, c.fd);
    EXPECT_EQ(setting.path, c.path);
  }
}

// A link that cannot open says so, and in FOSSIL mode the driver does not
// answer; outside FOSSIL mode the word (the IRQ) is never touched.
class PosixLinkOpen : public PosixLinkTest {};

TEST_F(PosixLinkOpen, FossilWordTellsWhetherTheLineOpened) {
  Line pty(Wire::kPtyPath);
  int closed_fd = open("/dev/null", O_RDONLY);  // a number that names no open file
  close(closed_fd);
  struct Case {
    std::string setting;
    bool fossil;
    bool opens;
    int word_after;
  };
  const Case cases[] = {
      {pty.Setting(), true, true, kFossilSignature},
      {pty.Setting(), false, true, 4},
      {"/nonexistent/ttyS9", true, false, 0},
      {"/nonexistent/ttyS9", false, false, 4},
      {"fd:", true, false, 0},
      {"fd:abc", true, false, 0},
      {"fd:" + std::to_string(closed_fd), true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting + (c.fossil ? " fossil" : " irq"));
    auto link = MakeLink(c.setting, 1);
    LinkParams params = PlainParams();
    params.fossil = c.fossil;
    int word = 4;
    EXPECT_EQ(link->LinkOpen(params, word), c.opens);
    EXPECT_EQ(word, c.word_after);
    EXPECT_EQ(link->WaitFd() >= 0, c.opens);
  }
}

// ---------------------------------------------------------------------------
// Behaviour every backend shares, over each kind of line.

class PosixLinkLine : public PosixLinkTest, public ::testing::WithParamInterface<Wire> {
 protected:
  void Open() {
    int word = 0;
    ASSERT_TRUE(link_->LinkOpen(PlainParams(), word));
  }

  Line line_{GetParam()};
  std::unique_ptr<SerialLink> link_ = MakeLink(line_.Setting(), 1);
};

TEST_P(PosixLinkLine, EveryByteValuePassesUnchangedBothWays) {
  Open();
  SendAtCaller(line_.caller(), AllByteValues());
  EXPECT_EQ(ReceiveFromLink(*link_, 256), AllByteValues());

  link_->LinkSend(AllByteValues());
  EXPECT_EQ(ReceiveAtCaller(line_.caller(), 256), AllByteValues());
  EXPECT_FALSE(link_->CarrierEventRaised());
}

// With nothing sent, a read answers 0 at once (it would hang here if it
// waited); a NUL byte also reads as 0, and LinkReady tells the two apart.
TEST_P(PosixLinkLine, ReadNeverWaitsAndReadyTellsNulFromNothing) {
  Open();
  EXPECT_EQ(link_->LinkRead(), 0);
  EXPECT_EQ(link_->LinkReady(), 0);
  EXPECT_EQ(link_->LinkNoCarrier(), 0);

  SendAtCaller(line_.caller(), std::string(1, '\0'));
  ASSERT_TRUE(WaitReadable(link_->WaitFd()));
  EXPECT_NE(link_->LinkReady(), 0);
  EXPECT_EQ(link_->LinkRead(), 0);
  EXPECT_EQ(link_->LinkReady(), 0);
}

// Purge drops both what the link already buffered and what still sits in
// the kernel; bytes that arrive afterwards read normally.
TEST_P(PosixLinkLine, PurgeDropsBufferedAndKernelInput) {
  Open();
  SendAtCaller(line_.caller(), "ab");
  ASSERT_TRUE(WaitReadable(link_->WaitFd()));
  ASSERT_NE(link_->LinkReady(), 0);  // "ab" now in the link's own buffer
  SendAtCaller(line_.caller(), "cd");
  ASSERT_TRUE(WaitReadable(link_->WaitFd()));  // "cd" in the kernel

  link_->LinkPurge();
  EXPECT_EQ(link_->LinkReady(), 0);

  SendAtCaller(line_.caller(), "e");
  EXPECT_EQ(ReceiveFromLink(*link_, 1), "e");
  EXPECT_EQ(link_->LinkNoCarrier(), 0);
}

TEST_P(PosixLinkLine, EmptySendSendsNothing) {
  Open();
  link_->LinkSend("");
  link_->LinkSend("X");
  EXPECT_EQ(ReceiveAtCaller(line_.caller(), 1), "X");
  EXPECT_TRUE(NothingWaiting(line_.caller()));
}

// The caller hanging up is seen at the next check, and the event stays
// raised until the door takes it.
TEST_P(PosixLinkLine, CallerLeavingIsCarrierLossAndTheEventSticks) {
  Open();
  EXPECT_EQ(link_->LinkNoCarrier(), 0);
  EXPECT_FALSE(link_->CarrierEventRaised());

  line_.DropCaller();
  EXPECT_NE(link_->LinkNoCarrier(), 0);
  EXPECT_TRUE(link_->CarrierEventRaised());
  EXPECT_EQ(link_->LinkRead(), 0);
  EXPECT_TRUE(link_->CarrierEventRaised());

  link_->ClearCarrierEvent();
  EXPECT_FALSE(link_->CarrierEventRaised());
  EXPECT_NE(link_->LinkNoCarrier(), 0);  // the line is still gone
}

// The door sleeps on WaitFd while nothing comes in: on these lines the
// caller's going must wake that sleep.
TEST_P(PosixLinkLine, WaitWakesWhenTheCallerGoes) {
  Open();
  EXPECT_TRUE(link_->WaitSeesCarrierLoss());
  line_.DropCaller();
  pollfd wait{link_->WaitFd(), POLLIN, 0};
  EXPECT_EQ(poll(&wait, 1, kSafetyMs), 1);
  EXPECT_NE(link_->LinkNoCarrier(), 0);
}

// A write to a caller who is gone must neither kill the process (SIGPIPE)
// nor pass unnoticed.
TEST_P(PosixLinkLine, SendToVanishedCallerRaisesTheEvent) {
  Open();
  line_.DropCaller();
  link_->LinkSend("are you there?");
  EXPECT_TRUE(link_->CarrierEventRaised());
}

TEST_P(PosixLinkLine, LargeSendArrivesWhileCallerDrainsSlowly) {
  Open();
  const std::string text = Pattern(1024 * 1024);
  std::string received;
  std::thread caller([&] {
    char chunk[1000];
    while (received.size() < text.size() && WaitReadable(line_.caller())) {
      ssize_t n = read(line_.caller(), chunk, sizeof chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<std::size_t>(n));
      usleep(50);  // a slow modem: the link must wait for room, not drop bytes
    }
  });
  link_->LinkSend(text);
  caller.join();
  EXPECT_FALSE(link_->CarrierEventRaised());
  EXPECT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text);
}

// A send without waiting takes what fits and no more; once the line is
// full, the wait for room wakes for the caller's key, and everything taken
// arrives in order once the caller reads.
TEST_P(PosixLinkLine, SendSomeTakesWhatFitsAndTheWaitWakesForTheCaller) {
  Open();
  const std::string text = Pattern(8 * 1024 * 1024);
  std::size_t taken = 0;
  for (std::size_t got = 1; got > 0 && taken < text.size();) {
    got = link_->LinkSendSome(std::string_view(text).substr(taken));
    taken += got;
  }
  ASSERT_LT(taken, text.size()) << "the line never ran full";
  // A full socket stays full while nobody reads; a pty's kernel may still
  // move bytes on to the caller's side and make room of itself.
  const std::size_t again = link_->LinkSendSome(std::string_view(text).substr(taken));
  if (GetParam() == Wire::kSocketFd) {
    EXPECT_EQ(again, 0u);
  }
  taken += again;
  SendAtCaller(line_.caller(), "q");
  link_->LinkAwaitRoom(-1, 60000);  // a fault hangs the test here for a minute
  EXPECT_EQ(ReceiveFromLink(*link_, 1), "q");
  EXPECT_FALSE(link_->CarrierEventRaised());

  std::string received;
  std::thread caller([&] {
    char chunk[4096];
    while (received.size() < text.size() && WaitReadable(line_.caller())) {
      const ssize_t n = read(line_.caller(), chunk, sizeof chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<std::size_t>(n));
    }
  });
  while (taken < text.size()) {
    const std::size_t got = link_->LinkSendSome(std::string_view(text).substr(taken));
    taken += got;
    if (got == 0) link_->LinkAwaitRoom(-1, 1000);
  }
  caller.join();
  EXPECT_TRUE(received == text);
}

// LinkNoCarrier answers 0 while the link is not open, whatever the line.
TEST_P(PosixLinkLine, NoCarrierIsZeroBeforeOpenAndAfterClose) {
  // The path of a pty whose master is gone cannot even be opened.
  const bool drop_first = GetParam() != Wire::kPtyPath;
  if (drop_first) line_.DropCaller();
  EXPECT_EQ(link_->LinkNoCarrier(), 0);
  EXPECT_EQ(link_->WaitFd(), -1);
  Open();
  if (!drop_first) line_.DropCaller();
  EXPECT_NE(link_->LinkNoCarrier(), 0);
  link_->LinkClose();
  EXPECT_EQ(link_->LinkNoCarrier(), 0);
  EXPECT_EQ(link_->WaitFd(), -1);
}

// Closing releases the line and hands a borrowed descriptor back as it was:
// the caller is still connected and can talk through what the BBS holds.
TEST_P(PosixLinkLine, CloseReleasesWithoutHangingUp) {
  const int held = line_.link_end();
  const int flags_before = fcntl(held, F_GETFL);
  termios settings_before{};
  if (line_.IsPty()) tcgetattr(held, &settings_before);

  Open();
  link_->LinkSend("x");
  EXPECT_EQ(ReceiveAtCaller(line_.caller(), 1), "x");
  link_->LinkClose();

  EXPECT_EQ(fcntl(held, F_GETFL), flags_before);
  termios settings_after{};
  if (line_.IsPty()) tcgetattr(held, &settings_after);
  EXPECT_TRUE(SameSettings(settings_before, settings_after));
  pollfd caller{line_.caller(), POLLIN, 0};
  EXPECT_EQ(poll(&caller, 1, 0), 0) << "caller saw revents " << caller.revents;

  // "\n" ends a line if the pty is back in cooked mode; raw passes it as is.
  SendAtCaller(line_.caller(), "ping\n");
  EXPECT_EQ(ReceiveAtCaller(held, 5), "ping\n");
  SendAtCaller(held, "pong");
  EXPECT_EQ(ReceiveAtCaller(line_.caller(), 4), "pong");
}

std::string WireName(const ::testing::TestParamInfo<Wire>& info) {
  switch (info.param) {
    case Wire::kSocketFd: return "SocketFd";
    case Wire::kPtyFd: return "PtySlaveFd";
    case Wire::kPtyPath: return "PtySlavePath";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(PosixLink, PosixLinkLine,
                         ::testing::Values(Wire::kSocketFd, Wire::kPtyFd, Wire::kPtyPath),
                         WireName);

// ---------------------------------------------------------------------------
// A socket: half-close, hang-up, the stall limit and the receive cap.

class PosixLinkSocket : public PosixLinkTest {
 protected:
  void Open(LinkTuning tuning = {}) {
    link_ = MakeLink(line_.Setting(), 1, tuning);
    int word = 0;
    ASSERT_TRUE(link_->LinkOpen(PlainParams(), word));
  }

  Line line_{Wire::kSocketFd};
  std::unique_ptr<SerialLink> link_;
};

TEST_F(PosixLinkSocket, HalfCloseByCallerIsCarrierLoss) {
  Open();
  shutdown(line_.caller(), SHUT_WR);
  EXPECT_NE(link_->LinkNoCarrier(), 0);
  EXPECT_TRUE(link_->CarrierEventRaised());
}

// Bytes the caller sent just before leaving are still delivered.
TEST_F(PosixLinkSocket, BytesSentBeforeLeavingStillRead) {
  Open();
  SendAtCaller(line_.caller(), "bye");
  line_.DropCaller();
  EXPECT_NE(link_->LinkReady(), 0);
  EXPECT_TRUE(link_->CarrierEventRaised());
  EXPECT_EQ(ReceiveFromLink(*link_, 3), "bye");
}

TEST_F(PosixLinkSocket, DtrDropShutsTheConnectionDown) {
  Open();
  EXPECT_FALSE(link_->LinkHasModem());
  link_->LinkSetDtr(1);
  EXPECT_TRUE(NothingWaiting(line_.caller()));
  link_->LinkSetDtr(0);
  ASSERT_TRUE(WaitReadable(line_.caller()));
  char byte = 0;
  EXPECT_EQ(read(line_.caller(), &byte, 1), 0);  // end of file
}

// With no stall allowed, a send that fills the socket gives up as carrier
// loss instead of blocking; one that fits goes through.
TEST_F(PosixLinkSocket, StalledCallerEndsTheSendAsCarrierLoss) {
  Open(LinkTuning{.send_stall = std::chrono::milliseconds(0)});
  link_->LinkSend("fits");
  EXPECT_FALSE(link_->CarrierEventRaised());
  EXPECT_EQ(ReceiveAtCaller(line_.caller(), 4), "fits");

  link_->LinkSend(Pattern(4 * 1024 * 1024));
  EXPECT_TRUE(link_->CarrierEventRaised());
  EXPECT_NE(link_->LinkNoCarrier(), 0);
}

// The same limit holds for sends that do not wait: a line that stays full
// through a wait for room has lost its caller.
TEST_F(PosixLinkSocket, FullLineThroughAWaitForRoomIsCarrierLoss) {
  Open(LinkTuning{.send_stall = std::chrono::milliseconds(0)});
  const std::string text = Pattern(4 * 1024 * 1024);
  std::size_t taken = 0;
  while (taken < text.size() && !link_->CarrierEventRaised()) {
    const std::size_t got = link_->LinkSendSome(std::string_view(text).substr(taken));
    taken += got;
    if (got == 0) link_->LinkAwaitRoom(-1, 1000);
  }
  EXPECT_TRUE(link_->CarrierEventRaised());
  EXPECT_NE(link_->LinkNoCarrier(), 0);
}

// A full receive buffer stops the reading, leaving the rest in the kernel
// (the caller's flow control); nothing is lost or reordered.
TEST_F(PosixLinkSocket, ReceiveCapLeavesTheRestInTheKernel) {
  Open(LinkTuning{.receive_cap = 16});
  const std::string text = Pattern(1000);
  SendAtCaller(line_.caller(), text);
  ASSERT_NE(link_->LinkReady(), 0);
  int in_kernel = 0;
  ASSERT_EQ(ioctl(line_.link_end(), FIONREAD, &in_kernel), 0);
  EXPECT_EQ(in_kernel, 1000 - 16);
  EXPECT_EQ(ReceiveFromLink(*link_, text.size()), text);
}

// ---------------------------------------------------------------------------
// A tty device the link opens itself: the line settings it leaves.

class PosixLinkDevice : public PosixLinkTest {};

// While open: raw, the port's speed kept, no HUPCL, RTS/CTS to the kernel,
// and the caller's XON/XOFF to the link (IXON off) with IXOFF as asked.
TEST_F(PosixLinkDevice, RawLineWithFlowControlAsAskedWhileOpen) {
  struct Case {
    int flow;
    bool rts_cts;
    bool xon_xoff;
  };
  const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, false}, {3, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("flow " + std::to_string(c.flow));
    Line pty(Wire::kPtyPath);
    termios before{};
    tcgetattr(pty.link_end(), &before);
    before.c_cflag |= HUPCL;
    cfsetspeed(&before, B9600);
    ASSERT_EQ(tcsetattr(pty.link_end(), TCSANOW, &before), 0);

    auto link = MakeLink(pty.Setting(), 1);
    LinkParams params;
    params.flow = c.flow;
    params.speed = 38400;  // the drop file's rate: the port keeps its own
    int word = 0;
    ASSERT_TRUE(link->LinkOpen(params, word));
    termios now{};
    ASSERT_EQ(tcgetattr(pty.link_end(), &now), 0);
    EXPECT_EQ(cfgetospeed(&now), B9600);
    EXPECT_EQ(now.c_cflag & HUPCL, 0u);
    EXPECT_EQ(now.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(now.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    EXPECT_EQ(now.c_cc[VMIN], 1);
    EXPECT_EQ(now.c_cc[VTIME], 0);
    EXPECT_EQ((now.c_cflag & CRTSCTS) != 0, c.rts_cts);
    EXPECT_EQ(now.c_iflag & IXON, 0u);
    EXPECT_EQ((now.c_iflag & IXOFF) != 0, c.xon_xoff);
  }
}

// Closing gives the BBS its port back exactly as found, HUPCL included,
// and with the output running even when the caller held it at the time.
TEST_F(PosixLinkDevice, CloseLeavesTheLineAsFound) {
  Line pty(Wire::kPtyPath);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.link_end(), &before), 0);
  before.c_cflag |= HUPCL;
  before.c_cflag &= ~CLOCAL;
  before.c_iflag |= IXON | ICRNL;
  before.c_cc[VMIN] = 4;
  cfsetspeed(&before, B9600);
  ASSERT_EQ(tcsetattr(pty.link_end(), TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(pty.link_end(), &before), 0);

  auto link = MakeLink(pty.Setting(), 1);
  LinkParams params;  // as the door opens it: XON/XOFF and RTS/CTS
  int word = 0;
  ASSERT_TRUE(link->LinkOpen(params, word));
  termios during{};
  ASSERT_EQ(tcgetattr(pty.link_end(), &during), 0);
  ASSERT_FALSE(SameSettings(before, during)) << "the door changes the line while it runs";
  SendAtCaller(pty.caller(), "a\x13");
  ASSERT_EQ(ReceiveFromLink(*link, 1), "a");
  link->LinkClose();

  termios after{};
  ASSERT_EQ(tcgetattr(pty.link_end(), &after), 0);
  EXPECT_TRUE(SameSettings(before, after));
  EXPECT_NE(after.c_cflag & HUPCL, 0u);
  // Written without waiting: on a line left stopped the write would block.
  const int probe = open(pty.Setting().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(probe, 0);
  EXPECT_EQ(write(probe, "pong", 4), 4) << "output left stopped";
  close(probe);
  EXPECT_EQ(ReceiveAtCaller(pty.caller(), 4), "pong");
}

// Letting go of an idle line for a moment keeps it as the door set it up:
// a line given back in the gap would echo what the caller types (a borrowed
// terminal in cooked mode) or hang up on its close (HUPCL back on a device).
// Only the final close gives it back as found.
TEST(PosixLinkSuspend, KeepsTheDoorSettingsUntilTheFinalClose) {
  for (const Wire wire : {Wire::kPtyPath, Wire::kPtyFd}) {
    SCOPED_TRACE(wire == Wire::kPtyPath ? "device by path" : "borrowed descriptor");
    Line pty(wire);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.link_end(), &before), 0);
    before.c_cflag |= HUPCL;
    before.c_lflag |= ECHO | ICANON | ISIG;
    ASSERT_EQ(tcsetattr(pty.link_end(), TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(pty.link_end(), &before), 0);

    auto link = MakeLink(pty.Setting(), 1);
    int word = 0;
    ASSERT_TRUE(link->LinkOpen(LinkParams{}, word));
    termios running{};
    ASSERT_EQ(tcgetattr(pty.link_end(), &running), 0);

    link->LinkSuspend();
    termios gap{};
    ASSERT_EQ(tcgetattr(pty.link_end(), &gap), 0);
    EXPECT_TRUE(SameSettings(running, gap)) << "the line was given back during the gap";
    EXPECT_EQ(gap.c_lflag & ECHO, 0u);
    SendAtCaller(pty.caller(), "hi");

    ASSERT_TRUE(link->LinkOpen(LinkParams{}, word));
    EXPECT_EQ(ReceiveFromLink(*link, 2), "hi") << "typed in the gap";
    link->LinkSend("ok");
    EXPECT_EQ(ReceiveAtCaller(pty.caller(), 2), "ok");

    link->LinkClose();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.link_end(), &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
  }
}

// ---------------------------------------------------------------------------
// A tty device: the caller's XON/XOFF.

// A send on its own thread, so that the test can act as the caller while
// it is held.
class Sending {
 public:
  Sending(SerialLink& link, std::string text)
      : text_(std::move(text)), thread_([this, &link] {
          link.LinkSend(text_);
          done_ = true;
        }) {}
  ~Sending() { thread_.join(); }
  Sending(const Sending&) = delete;
  Sending& operator=(const Sending&) = delete;
  bool done() const { return done_; }

 private:
  std::string text_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A pty line opened by path with the door's flow control. The stall limit
// is cut to a tenth of a second, so that a hold a test keeps up for longer
// than that would have ended a send that merely waited for room; a hold
// watch lets any hold go after kSafetyMs, so that a fault fails the test
// instead of hanging it.
class PosixLinkFlow : public PosixLinkTest {
 protected:
  static constexpr auto kStall = std::chrono::milliseconds(100);

  PosixLinkFlow() {
    link_->SetHoldWatch([this] {
      ++watch_calls_;
      return std::chrono::steady_clock::now() < safety_end_;
    });
  }
  void SetUp() override {
    int word = 0;
    ASSERT_TRUE(link_->LinkOpen(LinkParams{}, word));
  }
  // The caller types Ctrl-S, and the link has read it (and the key after it).
  void CallerHolds() {
    SendAtCaller(pty_.caller(), "\x13h");
    ASSERT_EQ(ReceiveFromLink(*link_, 1), "h");
  }
  // Waits until the kernel holds `count` bytes from the caller, unread.
  bool KernelHolds(int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyMs);
    int held = 0;
    while (ioctl(pty_.link_end(), FIONREAD, &held) == 0 && held < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      poll(nullptr, 0, 10);
    }
    return held == count;
  }
  // True when nothing reaches the caller for `ms` milliseconds.
  bool CallerGetsNothingFor(int ms) {
    pollfd end{pty_.caller(), POLLIN, 0};
    return poll(&end, 1, ms) == 0;
  }

  Line pty_{Wire::kPtyPath};
  std::unique_ptr<SerialLink> link_ = MakeLink(pty_.Setting(), 1, LinkTuning{.send_stall = kStall});
  std::chrono::steady_clock::time_point safety_end_ =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyMs);
  std::atomic<int> watch_calls_{0};
};

// Ctrl-S and Ctrl-Q never reach the door as keys; the caller's typing around
// them does, and an XON still counts when the door purges the input.
TEST_F(PosixLinkFlow, FlowBytesActAndAreTakenOutOfTheInput) {
  SendAtCaller(pty_.caller(), "a\x13" "b\x11\x13" "c");
  EXPECT_EQ(ReceiveFromLink(*link_, 3), "abc");  // held from here on

  SendAtCaller(pty_.caller(), "typed ahead\x11");
  ASSERT_TRUE(KernelHolds(12));
  link_->LinkPurge();
  EXPECT_EQ(link_->LinkReady(), 0);
  link_->LinkSend("after");
  EXPECT_EQ(ReceiveAtCaller(pty_.caller(), 5), "after");
  EXPECT_EQ(watch_calls_, 0) << "the send was held: the purged XON was lost";
  EXPECT_FALSE(link_->CarrierEventRaised());
}

// A hold ten times the stall limit is a pause: the send waits, sends
// nothing meanwhile, and finishes after the XON with every byte in order.
TEST_F(PosixLinkFlow, HeldSendWaitsForXonBeyondTheStallLimit) {
  CallerHolds();
  const std::string screen = Pattern(256 * 1024);
  {
    Sending send(*link_, screen);
    EXPECT_TRUE(CallerGetsNothingFor(static_cast<int>(10 * kStall.count())));
    EXPECT_FALSE(send.done());
    SendAtCaller(pty_.caller(), "\x11");
    EXPECT_TRUE(ReceiveAtCaller(pty_.caller(), screen.size()) == screen);
  }
  EXPECT_FALSE(link_->CarrierEventRaised());
  EXPECT_GT(watch_calls_, 0) << "the time left is asked while the caller holds";
}

// A caller who takes nothing and never sent XOFF is gone after the stall limit.
TEST_F(PosixLinkFlow, StallWithoutXoffStillEndsTheSend) {
  link_->LinkSend(Pattern(4 * 1024 * 1024));
  EXPECT_TRUE(link_->CarrierEventRaised());
  EXPECT_EQ(watch_calls_, 0);
}

// Hanging up while holding the output ends the held send as carrier loss.
TEST_F(PosixLinkFlow, HangUpDuringAHoldEndsTheSend) {
  CallerHolds();
  {
    Sending send(*link_, Pattern(256 * 1024));
    EXPECT_TRUE(CallerGetsNothingFor(300));
    pty_.DropCaller();
  }
  EXPECT_TRUE(link_->CarrierEventRaised());
  EXPECT_LT(std::chrono::steady_clock::now(), safety_end_) << "the hold watch had to end it";
}

// When the watch says the caller's time is up, the held send gives its
// bytes up without a carrier loss; after the XON the line works on.
TEST_F(PosixLinkFlow, HoldWatchEndsAHoldQuietly) {
  int answers = 2;
  link_->SetHoldWatch([&] { return --answers > 0; });
  CallerHolds();
  link_->LinkSend("never shown");
  EXPECT_EQ(answers, 0);
  EXPECT_FALSE(link_->CarrierEventRaised());
  SendAtCaller(pty_.caller(), "\x11");
  ASSERT_TRUE(WaitReadable(link_->WaitFd()));
  link_->LinkSend("next");
  EXPECT_EQ(ReceiveAtCaller(pty_.caller(), 4), "next");
}

// A pty has no modem lines: DTR changes do nothing, and the line stays up.
TEST_F(PosixLinkDevice, DtrIsANoOpOnAPty) {
  Line pty(Wire::kPtyPath);
  auto link = MakeLink(pty.Setting(), 1);
  int word = 0;
  ASSERT_TRUE(link->LinkOpen(PlainParams(), word));
  EXPECT_FALSE(link->LinkHasModem()) << "no modem lines, so no modem to command";
  link->LinkSetDtr(0);
  link->LinkSetDtr(1);
  EXPECT_EQ(link->LinkNoCarrier(), 0);
  SendAtCaller(pty.caller(), "ok");
  EXPECT_EQ(ReceiveFromLink(*link, 2), "ok");
}

// ---------------------------------------------------------------------------
// Process-wide behaviour, each in a forked child so that stdin/stdout, the
// signal flag and SIGPIPE's disposition stay untouched in the test runner.

// The child: runs a stdio link on whatever fd 0/1 are, echoes 256 bytes,
// and checks that fd 0 is handed back as found.
int EchoOverStdio() {
  const int flags_before = fcntl(0, F_GETFL);
  termios settings_before{};
  const bool tty = tcgetattr(0, &settings_before) == 0;
  auto link = MakeLink("stdio", 1);
  int word = 0;
  if (!link->LinkOpen(PlainParams(), word)) return 10;
  if (link->WaitFd() != 0) return 11;
  link->LinkSend("R");  // ready: the line is raw from here on
  std::string got = ReceiveFromLink(*link, 256);
  link->LinkSend(got);
  link->LinkClose();
  if (fcntl(0, F_GETFL) != flags_before) return 12;
  termios settings_after{};
  if (tty && (tcgetattr(0, &settings_after) != 0 ||
              !SameSettings(settings_before, settings_after))) {
    return 13;
  }
  return got == AllByteValues() ? 0 : 14;
}

class PosixLinkStdio : public ::testing::TestWithParam<Wire> {};

TEST_P(PosixLinkStdio, EchoesEveryByteAndRestoresStdin) {
  Line line(GetParam());
  pid_t child = StartChild([&] {
    dup2(line.link_end(), 0);
    dup2(line.link_end(), 1);
    return EchoOverStdio();
  });
  EXPECT_EQ(ReceiveAtCaller(line.caller(), 1), "R");
  SendAtCaller(line.caller(), AllByteValues());
  EXPECT_EQ(ReceiveAtCaller(line.caller(), 256), AllByteValues());
  EXPECT_EQ(WaitChild(child), 0);
}

INSTANTIATE_TEST_SUITE_P(PosixLink, PosixLinkStdio, ::testing::Values(Wire::kSocketFd, Wire::kPtyFd),
                         WireName);

// stdout is a pipe nobody reads any more and SIGPIPE has its default
// action: the send must fail softly as carrier loss.
TEST(PosixLinkProcess, WriteToClosedPipeIsCarrierLossNotSigpipe) {
  pid_t child = StartChild([] {
    signal(SIGPIPE, SIG_DFL);
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return 20;
    dup2(input[0], 0);  // input[1] stays open: no end of file on stdin
    dup2(output[1], 1);
    close(output[0]);
    close(output[1]);
    auto link = MakeLink("stdio", 1);
    int word = 0;
    if (!link->LinkOpen(PlainParams(), word)) return 21;
    link->LinkSend("hello");
    if (!link->CarrierEventRaised()) return 22;
    return link->LinkNoCarrier() ? 0 : 23;
  });
  EXPECT_EQ(WaitChild(child), 0) << "128 + 13 would be death by SIGPIPE";
}

// Over stdio the wait watches stdin alone: it sees the caller go only when
// stdout is the same socket or terminal.
TEST(PosixLinkProcess, StdioWaitSeesTheCallerGoOnlyOnOneFile) {
  Line socket(Wire::kSocketFd);
  pid_t child = StartChild([&] {
    dup2(socket.link_end(), 0);
    dup2(socket.link_end(), 1);
    auto link = MakeLink("stdio", 1);
    int word = 0;
    if (!link->LinkOpen(PlainParams(), word) || !link->WaitSeesCarrierLoss()) return 40;
    link->LinkClose();
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return 41;
    dup2(input[0], 0);
    dup2(output[1], 1);
    if (!link->LinkOpen(PlainParams(), word)) return 42;
    return link->WaitSeesCarrierLoss() ? 43 : 0;
  });
  EXPECT_EQ(WaitChild(child), 0);
}

// The sysop's console must stay off the caller's line when that line is the
// terminal the door was started on, however the line is named.
TEST(PosixLinkProcess, LineThatIsTheStartingTerminalIsRecognised) {
  Line pty(Wire::kPtyFd);
  Line other(Wire::kPtyFd);
  Line socket(Wire::kSocketFd);
  const std::string pty_path = ttyname(pty.link_end());
  const std::string other_setting = other.Setting();
  const std::string socket_setting = socket.Setting();
  pid_t child = StartChild([&] {
    dup2(pty.link_end(), 0);
    dup2(pty.link_end(), 1);
    const struct {
      std::string setting;
      bool shares;
    } cases[] = {{"stdio", true},        {"fd:0", true},         {"fd:1", true},
                 {pty_path, true},       {other_setting, false}, {socket_setting, false},
                 {"/dev/null", false},   {"fd:99", false},       {"", false}};
    int failed = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i)
      if (LinkSharesTerminalWithStdin(cases[i].setting) != cases[i].shares) failed = 40 + static_cast<int>(i);
    return failed;
  });
  EXPECT_EQ(WaitChild(child), 0) << "40 + the index of the first case that failed";
}

// SIGHUP and SIGTERM do not end the process; the next check reports them
// as carrier loss.
TEST(PosixLinkProcess, HangUpSignalsBecomeCarrierLoss) {
  for (int signal_number : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    Line line(Wire::kSocketFd);
    pid_t child = StartChild([&] {
      auto link = MakeLink(line.Setting(), 1);
      int word = 0;
      if (!link->LinkOpen(PlainParams(), word)) return 30;
      if (link->LinkNoCarrier()) return 31;
      raise(signal_number);
      if (!link->LinkNoCarrier()) return 32;
      if (!link->CarrierEventRaised()) return 33;
      link->ClearCarrierEvent();
      link->LinkSend("late");
      if (!link->CarrierEventRaised()) return 34;
      link->LinkClose();
      return link->LinkNoCarrier() ? 35 : 0;
    });
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_TRUE(NothingWaiting(line.caller())) << "a send after the hang-up went out";
  }
}

// SIGTERM ends a wait of the real clock however long it was meant to be:
// one that came just before the wait (a flag alone would be seen only
// after it), and one taken by another thread while the wait runs. The
// alarm only ends a child that would otherwise sleep for ten minutes.
TEST(PosixLinkProcess, EndSignalEndsTheClocksWaits) {
  constexpr int kTenMinutesMs = 600'000;
  const std::function<int()> bodies[] = {
      [] {
        raise(SIGTERM);
        SystemClock clock;
        clock.Idle({}, kTenMinutesMs);
        clock.Sleep(kTenMinutesMs / 1000);
        return HangupSignalled() ? 0 : 1;
      },
      [] {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        std::thread other([] {
          poll(nullptr, 0, 200);
          kill(getpid(), SIGTERM);
          poll(nullptr, 0, kTenMinutesMs);
        });
        other.detach();
        // The signal goes to the other thread, so it cannot break the poll.
        pthread_sigmask(SIG_BLOCK, &term, nullptr);
        int fds[2];
        if (pipe(fds) != 0) return 2;
        const int watched[] = {fds[0]};
        SystemClock().Idle(watched, kTenMinutesMs);
        return HangupSignalled() ? 0 : 1;
      },
  };
  for (const auto& body : bodies) {
    pid_t child = StartChild([&] {
      PrepareLinkSignals();
      TakeHangupWakes();  // what earlier children left in the pipe the runner made
      alarm(60);
      return body();
    });
    EXPECT_EQ(WaitChild(child), 0) << "128 + 14: the wait went on";
  }
}

// A hang-up signal while the caller holds the output ends the held send as
// carrier loss; the hold watch would only let go after kSafetyMs.
TEST(PosixLinkProcess, HangUpSignalDuringAHoldEndsTheSend) {
  Line pty(Wire::kPtyPath);
  const std::string path = pty.Setting();
  pid_t child = StartChild([&] {
    auto link = MakeLink(path, 1);
    int word = 0;
    if (!link->LinkOpen(LinkParams{}, word)) return 50;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyMs);
    link->SetHoldWatch([&] { return std::chrono::steady_clock::now() < give_up; });
    if (write(pty.caller(), "\x13h", 2) != 2) return 51;
    if (ReceiveFromLink(*link, 1) != "h") return 52;
    std::thread hangup([] {
      poll(nullptr, 0, 300);
      kill(getpid(), SIGHUP);
    });
    link->LinkSend(Pattern(256 * 1024));
    hangup.join();
    if (!link->CarrierEventRaised()) return 53;
    return std::chrono::steady_clock::now() < give_up ? 0 : 54;
  });
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_TRUE(NothingWaiting(pty.caller())) << "a held byte went out";
}

}  // namespace
}  // namespace vestibar
