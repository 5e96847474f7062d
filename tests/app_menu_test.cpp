// Quillmere's main menu, driven as a remote caller on a fake clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/quillmere.h"
#include "base/door_clock.h"
#include "door/run.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace quillmere {
namespace {

using vestibar::Door;
using vestibar::RunDoor;
using vestibar::testing::MakeRemoteAnsiCaller;
using vestibar::testing::ScopedChdir;
using vestibar::testing::TempDir;
using vestibar::testing::TestDoor;
using vestibar::testing::WriteFile;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A remote caller at 10:00 with an hour left, the carrier watched, on a
// drop file that is never written back.
void MakeMenuCaller(Door& door) {
  MakeRemoteAnsiCaller(door);
  door.state.DoorName = "Quillmere";
  door.state.DoorVersion = "1.2";
  door.state.DropType = vestibar::kDropChainTxt;
  door.state.IdleSeconds = 240;
  door.state.TimeAllowed = 60;
  door.state.LastKeySeconds = 36000;
  door.state.DoorStartMinute = 600;
  door.state.LogonMinute = 600;
  door.state.CarrierWatch = 1;
  door.carrier_event_armed = true;
}

const AppConfig kConfig = {"MAIN.TXT", "SEC.TXT", "Sysop Notes", "NOTES.TXT", "Door News", "DOOR.TXT"};

class MenuTest : public ::testing::Test {
 protected:
  MenuTest() : cd(dir.path()) {
    MakeMenuCaller(t.door);
    config = kConfig;
  }
  // Types `keys` at the menu prompt once `prompts` menus have been drawn.
  void TypeAtMenu(std::size_t prompts, std::string keys) {
    const auto due = [this, prompts] {
      return Count(t.link->sent, "Your Choice") == prompts && t.link->incoming.empty() && !typed.count(prompts);
    };
    // The caller types as soon as the menu waits.
    t.clock->wake_in_ms = [due]() -> long long { return due() ? 0 : -1; };
    t.clock->on_idle = [this, due, keys] {
      if (!due()) return;
      typed.insert(Count(t.link->sent, "Your Choice"));
      for (int row = 1; row <= 25; ++row) menu_rows[row] = t.door.screen.RowText(row);
      for (char c : keys) t.link->incoming.push_back(static_cast<unsigned char>(c));
    };
  }
  int Run() {
    return RunDoor(t.door, [this](Door& door) { MainMenu(door, config); });
  }

  TempDir dir;
  ScopedChdir cd;
  TestDoor t;
  AppConfig config;
  std::set<std::size_t> typed;
  std::map<int, std::string> menu_rows;  // the local screen when the keys were typed
};

TEST_F(MenuTest, MenuLinesCarryTheTitles) {
  TypeAtMenu(1, "X\r");
  EXPECT_EQ(Run(), 0);
  const std::string& screen = t.link->sent;
  EXPECT_NE(screen.find("Sysop Notes"), std::string::npos);
  EXPECT_NE(screen.find(" Add to Door News"), std::string::npos);
  EXPECT_EQ(menu_rows[14].substr(8, 20), "View Sysop Notes    ");
}

// Left alone, the menu keeps waiting at its prompt: nothing is drawn or
// sent again.
TEST_F(MenuTest, UnansweredPromptWaitsWithoutRedraw) {
  std::size_t sent_while_waiting = 0;
  t.clock->on_idle = [&] {
    if (sent_while_waiting == 0) sent_while_waiting = t.link->sent.size();
    if (vestibar::SecondsOfDay(t.door) >= 36000 + 200 && typed.empty()) {
      typed.insert(1);
      EXPECT_EQ(t.link->sent.size(), sent_while_waiting) << "nothing re-sent in 200 s";
      for (char c : std::string("x\r")) t.link->incoming.push_back(static_cast<unsigned char>(c));
    }
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count(t.link->sent, "Your Choice"), 1u);
  EXPECT_EQ(typed.size(), 1u);
}

// A caller who walks away, at the menu, in the entry form or at a page
// prompt, gets the keyboard time-out IdleSeconds after the last key of
// either side, and whatever was half typed is not joined into a file.
TEST(MenuIdleTest, KeyboardTimeoutFromTheLastKeyAnywhere) {
  const std::string kHome = std::string(1, '\0') + '\x47';
  struct Step {
    int at;  // seconds after the call's last key before the menu
    std::string remote;
    std::string local = {};
  };
  struct Case {
    const char* where;
    std::vector<Step> steps;
    const char* waiting_at;  // what the caller was shown last
    int timeout_at;
  };
  const Case cases[] = {
      {"menu", {}, "Your Choice", 241},
      {"menu, a letter typed at 100 s", {{100, "?"}}, "Your Choice", 341},
      // The half-typed line is kept after its minute, the text ends, and
      // the confirmation waits.
      {"form, a text line half typed", {{0, "2\rIdea\rHalf typed"}}, "Everything OK?", 241},
      {"page prompt", {{0, "1\r"}}, "to Continue", 241},
      {"page prompt, the sysop's key at 100 s", {{0, "1\r"}, {100, "", kHome}}, "to Continue", 341},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    TempDir dir;
    ScopedChdir cd(dir.path());
    WriteFile("MAIN.TXT", "OLD NEWS\r\n");
    TestDoor t;
    MakeRemoteAnsiCaller(t.door);
    vestibar::DoorState& s = t.door.state;
    s.DoorName = "Quillmere";
    s.DropType = vestibar::kDropChainTxt;
    s.IdleSeconds = 240;
    s.TimeAllowed = 60;
    s.LastKeySeconds = 36000;
    s.DoorStartMinute = 600;
    s.LogonMinute = 600;
    std::size_t next = 0;
    t.clock->wake_in_ms = [&]() -> long long {
      return next < c.steps.size() ? t.clock->MsUntil(36000 + c.steps[next].at) : -1;
    };
    t.clock->on_idle = [&] {
      for (; next < c.steps.size() && vestibar::SecondsOfDay(t.door) - 36000 >= c.steps[next].at; ++next) {
        for (char ch : c.steps[next].remote) t.link->incoming.push_back(static_cast<unsigned char>(ch));
        if (!c.steps[next].local.empty()) t.keyboard->keys.push_back(c.steps[next].local);
      }
    };
    long shown_at = -1;
    t.link->on_send = [&](std::string_view bytes) {
      if (bytes.find("Keyboard timeout after 4.0 minutes . . .") == std::string_view::npos) return;
      shown_at = vestibar::SecondsOfDay(t.door) - 36000;
      EXPECT_NE(t.link->sent.rfind(c.waiting_at), std::string::npos);
    };
    const AppConfig config{"MAIN.TXT", "SEC.TXT", "Notes", "NOTES.TXT", "Door News", "DOOR.TXT"};
    EXPECT_EQ(RunDoor(t.door, [&](Door& door) { MainMenu(door, config); }), 0);
    EXPECT_EQ(next, c.steps.size());
    EXPECT_EQ(shown_at, c.timeout_at);
    EXPECT_NE(t.link->sent.find("reloads."), std::string::npos) << "the door's farewell";
    EXPECT_EQ(Count(t.link->sent, "Your Choice"), 1u) << "never back at the menu";
    EXPECT_EQ(vestibar::testing::ReadFile("MAIN.TXT"), "OLD NEWS\r\n");
    EXPECT_FALSE(std::filesystem::exists("news.tmp"));
  }
}

TEST_F(MenuTest, OtherAnswersRedrawTheMenu) {
  WriteFile("NOTES.TXT", "notes");
  const char* answers[] = {"\r", "?\r", "c\ry\r"};  // the delete asks first
  std::size_t prompt = 0;
  t.clock->on_idle = [&] {
    if (!t.link->incoming.empty()) return;
    std::size_t shown = Count(t.link->sent, "Your Choice");
    if (shown <= prompt) return;
    prompt = shown;
    std::string keys = prompt <= 3 ? answers[prompt - 1] : "X\r";
    for (char c : keys) t.link->incoming.push_back(static_cast<unsigned char>(c));
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count(t.link->sent, "Your Choice"), 4u);
  EXPECT_FALSE(std::filesystem::exists("NOTES.TXT")) << "a lower-case choice works like its capital";
}

TEST_F(MenuTest, EmptyTitlesLeaveTheBoxesBare) {
  config.News1Title.clear();
  config.News2Title = "{Door{ News";
  TypeAtMenu(1, "X\r");
  Run();
  EXPECT_EQ(menu_rows[12].substr(2, 35), "\xC9" + std::string(33, '\xCD') + "\xBB");
  EXPECT_EQ(menu_rows[14].substr(8, 10), "View      ");
  EXPECT_EQ(menu_rows[14].substr(47, 14), "View Door News") << "markup in a title is interpreted";
}

TEST_F(MenuTest, ExitRemovesTheEntryFiles) {
  WriteFile("news.tmp", "x");
  WriteFile("security.tmp", "x");
  WriteFile("keep.tmp", "x");
  TypeAtMenu(1, "x\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(std::filesystem::exists("news.tmp"));
  EXPECT_FALSE(std::filesystem::exists("security.tmp"));
  EXPECT_TRUE(std::filesystem::exists("keep.tmp"));
  EXPECT_NE(t.link->sent.find("reloads."), std::string::npos) << "the farewell";
}

// The entry files go whichever way the door ends, not only by the exit
// choice; other files stay.
TEST(MenuExitTest, EntryFilesGoOnEveryWayOut) {
  const struct {
    const char* way;
    std::function<void(TestDoor&)> act;  // done once the menu waits
    const char* seen;                    // on the sysop's screen as the door ends
  } cases[] = {
      {"F8", [](TestDoor& t) { t.keyboard->keys.push_back(std::string("\0\x42", 2)); }, "reloads."},
      {"hang-up", [](TestDoor& t) { t.link->carrier = false; }, "Carrier lost"},
      {"keyboard time-out", [](TestDoor& t) { t.clock->Advance(300); }, "Keyboard timeout"},
      {"time used up",
       [](TestDoor& t) {
         t.door.state.IdleSeconds = 30000;  // long enough for the hour to run out first
         t.clock->Advance(3700);
       },
       "your time has expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    TempDir dir;
    ScopedChdir cd(dir.path());
    for (const char* name : {"news.tmp", "news1.tmp", "news2.tmp", "security.tmp", "keep.tmp"}) WriteFile(name, "x");
    TestDoor t;
    MakeMenuCaller(t.door);
    bool acted = false;
    t.clock->on_idle = [&] {
      if (!acted && t.link->sent.find("Your Choice") != std::string::npos) c.act(t);
      acted = true;
    };
    RunDoor(t.door, [](Door& door) { MainMenu(door, kConfig); });
    EXPECT_TRUE(acted);
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += t.door.screen.RowText(row);
    EXPECT_NE(screen.find(c.seen), std::string::npos) << screen;
    for (const char* name : {"news.tmp", "news1.tmp", "news2.tmp", "security.tmp"})
      EXPECT_FALSE(std::filesystem::exists(name)) << name;
    EXPECT_TRUE(std::filesystem::exists("keep.tmp"));
  }
}

// An entry file that will not go is noted in VESTIB.ERR; the exit goes on,
// farewell, the other entry files and all.
TEST_F(MenuTest, EntryFileThatCannotBeRemovedDoesNotStopTheExit) {
  std::filesystem::create_directory("news1.tmp");
  WriteFile("news1.tmp/inside", "x");
  WriteFile("news2.tmp", "x");
  TypeAtMenu(1, "x\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(std::filesystem::exists("news1.tmp/inside"));
  EXPECT_FALSE(std::filesystem::exists("news2.tmp"));
  EXPECT_NE(t.link->sent.find("reloads."), std::string::npos) << "the farewell";
  EXPECT_EQ(vestibar::testing::ReadFile("VESTIB.ERR"),
            "Vestibar: cannot remove news1.tmp (Is a directory) ON 03-15-1993 AT 10:00:00\r\n");
}

}  // namespace
}  // namespace quillmere
