// The start-up probe of the caller's terminal: ANSI by its cursor report,
// then the character set, each wait ending at the answer or its ceiling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "door/vestib.h"
#include "platform/caller_terminal.h"
#include "support/fakes.h"

namespace vestibar {
namespace {

using testing::FakeLink;
using testing::Visible;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// What the caller's terminal does with the questions.
enum class Terminal { kSilent, kCp437, kUtf8 };

// A remote caller whose drop file said no ANSI, behind the caller's
// terminal, with a fake terminal at the far end that answers each cursor
// question with row 5 and the column its kind of terminal would be in
// after the bytes before the question.
struct ProbeRig {
  explicit ProbeRig(Terminal terminal) {
    testing::MakeCallerWithAnHour(t.door);
    t.door.state.AnsiOk = 0;
    t.door.link = WrapCallerTerminal(std::move(t.door.link), &t.door.state);
    t.link->on_send = [this, terminal](std::string_view bytes) {
      if (terminal == Terminal::kSilent || !bytes.ends_with("\x1b[6n")) return;
      const bool measuring = bytes.starts_with("\r\xC3\xA9");
      const int col = !measuring ? 17 : terminal == Terminal::kUtf8 ? 2 : 3;
      const std::string answer = "\x1b[5;" + std::to_string(col) + "R";
      t.link->incoming.insert(t.link->incoming.end(), answer.begin(), answer.end());
    };
  }
  // The bytes the caller gets for what the door sends now.
  std::string WireOf(std::string_view bytes) {
    t.link->TakeSent();
    t.door.link->LinkSend(bytes);
    return t.link->TakeSent();
  }
  long long Waited(long long since) const { return t.clock->steady_ms - since; }

  testing::TestDoor t;
};

TEST(DetectAnsiTest, AnswerEndsTheProbeAtOnce) {
  ScopedEnv charset("VESTIBAR_CHARSET", "cp437");
  ProbeRig rig(Terminal::kCp437);
  rig.t.link->incoming = {'!'};  // typed before the question: purged
  const std::string typed_meanwhile = "xy";
  rig.t.link->on_send = [&rig, typed_meanwhile](std::string_view) {
    const std::string answer = typed_meanwhile + "\x1b[5;17R";
    rig.t.link->incoming.insert(rig.t.link->incoming.end(), answer.begin(), answer.end());
  };
  DetectAnsi(rig.t.door);
  EXPECT_EQ(rig.t.door.state.AnsiOk, kOn);
  EXPECT_EQ(Visible(rig.t.link->TakeSent()), "\\e[6n") << "one question: the character set is named";
  EXPECT_EQ(rig.t.clock->steady_ms, 0) << "no wait once the report is in";
  EXPECT_EQ(rig.t.door.link->LinkReady(), 0) << "nothing of the probe is left to be typed";
}

TEST(DetectAnsiTest, SilenceWaitsTheCeilingAndKeepsTheDropFile) {
  ScopedEnv charset("VESTIBAR_CHARSET", nullptr);
  ProbeRig rig(Terminal::kSilent);
  DetectAnsi(rig.t.door);
  EXPECT_EQ(rig.t.door.state.AnsiOk, 0);
  EXPECT_EQ(rig.t.clock->steady_ms, 2000);
  EXPECT_EQ(Visible(rig.t.link->TakeSent()), "\\e[6n") << "no measuring without ANSI";
  EXPECT_EQ(rig.WireOf("\xCD"), "\xCD") << "a caller without ANSI stays CP437";
}

TEST(DetectAnsiTest, CharsetIsMeasuredOrNamed) {
  const struct {
    const char* setting;
    Terminal terminal;
    const char* questions;  // what the caller is sent, escaped
    bool utf8;
  } kCases[] = {
      {nullptr, Terminal::kUtf8, "\\e[6n\\x0D\\xC3\\xA9\\e[6n\\x0D  \\x0D", true},
      {"auto", Terminal::kCp437, "\\e[6n\\x0D\\xC3\\xA9\\e[6n\\x0D  \\x0D", false},
      {"cp437", Terminal::kUtf8, "\\e[6n", false},
      {"UTF8", Terminal::kCp437, "\\e[6n", true},
      {"utf8", Terminal::kSilent, "\\e[6n", true},
  };
  for (const auto& c : kCases) {
    ScopedEnv charset("VESTIBAR_CHARSET", c.setting);
    ProbeRig rig(c.terminal);
    DetectAnsi(rig.t.door);
    const std::string label = std::string(c.setting ? c.setting : "unset") + " " +
                              std::to_string(static_cast<int>(c.terminal));
    EXPECT_EQ(Visible(rig.t.link->TakeSent()), c.questions) << label;
    EXPECT_EQ(rig.WireOf("\xC9\xCD"), c.utf8 ? "╔═" : "\xC9\xCD") << label;
    EXPECT_EQ(rig.t.door.state.HighAsciiOk, c.utf8 ? 1 : 0) << label;
    if (c.terminal != Terminal::kSilent) {
      EXPECT_EQ(rig.t.clock->steady_ms, 0) << label;
    }
  }
}

// A caller who keeps sending cannot hold the probe past its ceiling.
TEST(DetectAnsiTest, FloodEndsAtTheCeiling) {
  ScopedEnv charset("VESTIBAR_CHARSET", nullptr);
  ProbeRig rig(Terminal::kSilent);
  auto flood = [&rig] { rig.t.link->incoming.insert(rig.t.link->incoming.end(), 100000, 'x'); };
  flood();
  rig.t.clock->on_idle = flood;
  DetectAnsi(rig.t.door);
  EXPECT_EQ(rig.t.door.state.AnsiOk, 0);
  EXPECT_EQ(rig.t.clock->steady_ms, 2000);
}

// A hang-up (or a termination signal, which the line reports the same way)
// ends the probe at the next slice; the door's polling point acts on it.
TEST(DetectAnsiTest, HangUpEndsTheProbe) {
  ScopedEnv charset("VESTIBAR_CHARSET", nullptr);
  ProbeRig rig(Terminal::kSilent);
  rig.t.clock->on_idle = [&rig] {
    if (rig.t.clock->steady_ms >= 150) rig.t.link->carrier = false;
  };
  DetectAnsi(rig.t.door);
  EXPECT_EQ(rig.t.clock->steady_ms, 150);
  EXPECT_EQ(rig.t.door.state.AnsiOk, 0);
}

}  // namespace
}  // namespace vestibar
