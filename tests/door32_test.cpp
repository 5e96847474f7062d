// DOOR32.SYS and the caller's line that start-up chooses: what the drop file
// names, VESTIBAR_LINK and VESTIBAR_TELNET, and the refusals of files that
// name no usable line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "base/log_file.h"
#include "door/run.h"
#include "door/vestib.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::ReadFile;
using testing::ScopedChdir;
using testing::TempDir;
using testing::TestDoor;
using testing::WriteFile;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class LinkChoiceTest : public ::testing::Test {
 protected:
  LinkChoiceTest() : cd(dir.path()) {
    t.door.link.reset();
    t.door.make_link = [this](int) {
      auto link = std::make_unique<testing::FakeLink>();
      link->open_fails = !line_opens;
      return link;
    };
  }
  // Starts a door on a configuration that names `drop`; -99 when start-up
  // returned, else the exit code.
  int Start(const std::string& drop, const std::string& content, std::vector<std::string> extra = {}) {
    WriteFile("QUILLM.CFG", drop + "\r\nInkwell\r\nAda\r\nQuill\r\n");
    WriteFile(drop, content);
    t.door.arguments = {"QUILLM.CFG"};
    for (auto& word : extra) t.door.arguments.push_back(word);
    bool returned = false;
    const int code = RunDoor(t.door, [&](Door& door) {
      DoorStart(door);
      returned = true;
    });
    return returned ? -99 : code;
  }
  const Door::LinkChoice& choice() { return t.door.link_choice; }

  TempDir dir;
  ScopedChdir cd;
  ScopedEnv no_link{"VESTIBAR_LINK", nullptr};
  ScopedEnv no_telnet{"VESTIBAR_TELNET", nullptr};
  TestDoor t;
  bool line_opens = true;
};

TEST_F(LinkChoiceTest, Door32FieldsAndTelnetSocket) {
  ASSERT_EQ(Start("DOOR32.SYS", "2\r\n7\r\n38400\r\nMystic 1.12\r\n42\r\nAda Lovelace\r\nada\r\n110\r\n45\r\n1\r\n3\r\n"),
            -99);
  const DoorState& s = t.door.state;
  EXPECT_EQ(s.DropType, kDropDoor32);
  EXPECT_EQ(choice().setting, "fd:7");
  EXPECT_TRUE(choice().telnet);
  EXPECT_EQ(s.Local, 0);
  EXPECT_EQ(s.UserName, "Ada Lovelace");
  EXPECT_EQ(s.FirstName, "Ada");
  EXPECT_EQ(s.UserRecord, 42);
  EXPECT_EQ(s.SecurityLevel, 110);
  EXPECT_EQ(s.TimeAllowed, 45);
  EXPECT_EQ(s.AnsiOk, kOn);
  EXPECT_EQ(s.Graphics, kOn);
  EXPECT_EQ(s.Node, 3);
  EXPECT_EQ(s.BaudRate, "38400");
  EXPECT_EQ(s.LogonTime, "10:00");
  EXPECT_TRUE(t.door.carrier_event_armed);
  // The sysop sees the door: the status rows are drawn.
  EXPECT_EQ(s.DisplayOn, kOn);
  EXPECT_NE(t.door.screen.RowText(24).find("Ada Lovelace"), std::string::npos) << t.door.screen.RowText(24);
}

TEST_F(LinkChoiceTest, CommTypesAndHandles) {
  struct Case {
    const char* comm;
    const char* handle;
    const char* setting;
    bool telnet;
  };
  const Case cases[] = {{"2", "5", "fd:5", true},   {"2", "-1", "stdio", false}, {"2", "0", "stdio", false},
                        {"0", "0", "stdio", false}, {"1", "4", "fd:4", false},   {" 2 ", "12", "fd:12", true}};
  for (const Case& c : cases) {
    TestDoor fresh;
    t.door.link_choice = {};
    ASSERT_EQ(Start("DOOR32.SYS", std::string(c.comm) + "\r\n" + c.handle + "\r\n0\r\n\r\n1\r\nX Y\r\n"), -99)
        << c.comm << "/" << c.handle;
    EXPECT_EQ(choice().setting, c.setting) << c.comm << "/" << c.handle;
    EXPECT_EQ(choice().telnet, c.telnet) << c.comm << "/" << c.handle;
    EXPECT_EQ(t.door.state.Local, 0) << "a named line is a remote door, speed 0 or not";
    EXPECT_EQ(t.door.state.AnsiOk, 0) << "no emulation line: plain";
    t.door.link.reset();
  }
}

TEST_F(LinkChoiceTest, Door32ThatNamesNoUsableLineIsRefused) {
  struct Case {
    const char* content;
    int err;
    const char* reason;
  };
  const Case cases[] = {
      {"9\r\n5\r\n", 5, "DOOR32.SYS comm type \"9\" is none of 0 (local/stdio), 1 (serial) or 2 (telnet)"},
      {"", 62, "DOOR32.SYS is empty"},
      {"1\r\n0\r\n", 52, "DOOR32.SYS names a serial line (comm type 1) but no handle (\"0\")"},
  };
  for (const Case& c : cases) {
    std::remove("VESTIB.ERR");
    EXPECT_EQ(Start("DOOR32.SYS", c.content), 0) << c.reason;
    const std::string log = ReadFile("VESTIB.ERR");
    EXPECT_TRUE(log.starts_with("Vestibar: ERROR # " + LogNumber(c.err) + " in Line 36 ") ||
                log.starts_with("Vestibar: ERROR # " + LogNumber(c.err) + " in Line 35 "))
        << log;
    EXPECT_NE(log.find(std::string("\r\nVestibar: ") + c.reason + "\r\n"), std::string::npos) << log;
    EXPECT_TRUE(t.door.screen.RowText(22).starts_with(c.reason)) << "shown to the sysop";
  }
}

TEST_F(LinkChoiceTest, HandleThatIsNotOpenIsRefusedWithTheReason) {
  line_opens = false;
  EXPECT_EQ(Start("DOOR32.SYS", "2\r\n77\r\n38400\r\n"), 0);
  EXPECT_NE(ReadFile("VESTIB.ERR").find("ERROR #  68  in Line 16"), std::string::npos);
  EXPECT_NE(ReadFile("VESTIB.ERR").find("Vestibar: the caller's line (fd:77) cannot be opened"), std::string::npos);
}

TEST_F(LinkChoiceTest, MinutesBeyondTheFieldAreHeld) {
  ASSERT_EQ(Start("DOOR32.SYS", "0\r\n0\r\n0\r\n\r\n1\r\nAda\r\n\r\n10\r\n99999\r\n"), -99);
  EXPECT_EQ(t.door.state.TimeAllowed, 32767);
}

TEST_F(LinkChoiceTest, DoorSysNamesItsLineInThePortField) {
  struct Case {
    const char* port;
    const char* setting;
    bool telnet;
  };
  const Case cases[] = {{"COM0:STDIO", "stdio", false}, {"com0:socket9", "fd:9", true}, {"COM0:HANDLE4", "fd:4", false}};
  for (const Case& c : cases) {
    t.door.link_choice = {};
    ASSERT_EQ(Start("DOOR.SYS", std::string(c.port) + "\r\n0\r\n"), -99) << c.port;
    EXPECT_EQ(choice().setting, c.setting) << c.port;
    EXPECT_EQ(choice().telnet, c.telnet) << c.port;
    EXPECT_EQ(t.door.state.Local, 0) << c.port;
    EXPECT_EQ(t.door.state.ComName, c.port) << "written back as read";
    t.door.link.reset();
  }
}

TEST_F(LinkChoiceTest, VestibarLinkMakesACom0DoorRemote) {
  ScopedEnv link("VESTIBAR_LINK", "stdio");
  ASSERT_EQ(Start("DOOR.SYS", "COM0:\r\n0\r\n"), -99);
  EXPECT_EQ(choice().setting, "stdio");
  EXPECT_EQ(t.door.state.Local, 0);
  EXPECT_EQ(t.door.state.BaudRate, "LOCAL") << "the drop file's reading stays as it was";
}

TEST_F(LinkChoiceTest, WithoutANamedLineCom0StaysLocal) {
  ASSERT_EQ(Start("DOOR.SYS", "COM0:\r\n0\r\n"), -99);
  EXPECT_EQ(t.door.state.Local, 1);
  EXPECT_FALSE(choice().named);
}

TEST_F(LinkChoiceTest, TelnetSwitch) {
  {
    ScopedEnv telnet("VESTIBAR_TELNET", "off");
    ASSERT_EQ(Start("DOOR32.SYS", "2\r\n5\r\n"), -99);
    EXPECT_FALSE(choice().telnet);
  }
  t.door.link.reset();
  ScopedEnv telnet("VESTIBAR_TELNET", "on");
  ScopedEnv link("VESTIBAR_LINK", "fd:6");
  ASSERT_EQ(Start("DOOR.SYS", "COM1:\r\n2400\r\n"), -99);
  EXPECT_TRUE(choice().telnet);
  EXPECT_EQ(choice().setting, "fd:6");
}

TEST_F(LinkChoiceTest, LocalCommandLineStaysLocal) {
  ScopedEnv link("VESTIBAR_LINK", "stdio");
  ASSERT_EQ(Start("DOOR32.SYS", "2\r\n5\r\n", {"LOCAL"}), -99);
  EXPECT_EQ(t.door.state.Local, 1);
  EXPECT_EQ(t.door.state.DropType, 0);
  EXPECT_EQ(t.door.link, nullptr);
}

}  // namespace
}  // namespace vestibar
