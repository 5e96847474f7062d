// Viewing and deleting a target's file as a remote caller sees it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/editor.h"
#include "app/viewer.h"
#include "door/door_error.h"
#include "door/run.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace quillmere {
namespace {

using vestibar::Door;
using vestibar::DoorError;
using vestibar::testing::MakeRemoteAnsiCaller;
using vestibar::testing::ReadFile;
using vestibar::testing::ScopedChdir;
using vestibar::testing::TempDir;
using vestibar::testing::TestDoor;
using vestibar::testing::WriteFile;

class ViewerTest : public ::testing::Test {
 protected:
  ViewerTest() : cd(dir.path()) {
    MakeRemoteAnsiCaller(t.door);
    vestibar::DoorState& s = t.door.state;
    s.IdleSeconds = 240;
    s.TimeAllowed = 60;
    s.LastKeySeconds = 36000;
    s.DoorStartMinute = 600;
    s.LogonMinute = 600;
    // Every prompt (the file display's Enter) is answered at once.
    t.clock->on_idle = [this] {
      ++prompts;
      if (t.link->incoming.empty()) t.link->incoming.push_back('\r');
    };
  }
  int View(const std::string& name) {
    return vestibar::RunDoor(t.door, [&](Door& door) { ViewTarget(door, name); });
  }
  // The run-time error number DeleteTarget raised, 0 when none.
  int Delete(const std::string& name) {
    try {
      DeleteTarget(t.door, name);
    } catch (const DoorError& error) {
      return error.err;
    }
    return 0;
  }
  // Checks the screen left by viewing a file that is not there.
  void ExpectNotFoundMessage(const std::string& name) {
    const vestibar::LocalScreen& screen = t.door.screen;
    const std::string text = "I could not find " + name;
    EXPECT_EQ(screen.RowText(1), text + std::string(80 - text.size(), ' '));
    EXPECT_EQ(screen.At(1, 1).attr, 0x0E);
    if (!name.empty()) {
      EXPECT_EQ(screen.At(1, 18).attr, 0x0C) << "the name in the markup colour";
    }
    EXPECT_EQ(t.clock->slept, 2);
    EXPECT_EQ(prompts, 0) << "nothing is asked";
  }

  TempDir dir;
  ScopedChdir cd;
  TestDoor t;
  int prompts = 0;
};

TEST_F(ViewerTest, ViewShowsTheFileToTheCaller) {
  WriteFile("MAIN.TXT", "Board news, first line\r\nSecond line\r\n");
  EXPECT_EQ(View("MAIN.TXT"), 0);
  const std::string& sent = t.link->sent;
  const auto first = sent.find("Board news, first line");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, sent.find("Second line"));
  EXPECT_EQ(sent.find("could not find"), std::string::npos);
  EXPECT_GT(prompts, 0) << "the display waits for Enter";
  EXPECT_EQ(t.clock->slept, 0);
}

TEST_F(ViewerTest, ViewingAMissingFileSaysSo) {
  for (const std::string name : {"GONE.TXT", ""}) {
    SCOPED_TRACE("name '" + name + "'");
    t.clock->slept = 0;
    EXPECT_EQ(View(name), 0);
    ExpectNotFoundMessage(name);
  }
  EXPECT_NE(t.link->sent.find("I could not find \x1b"), std::string::npos) << "the caller is told too";
}

TEST_F(ViewerTest, DeleteTwiceThenView) {
  WriteFile("MAIN.TXT", "news\r\n");
  EXPECT_EQ(Delete("MAIN.TXT"), 0);
  EXPECT_FALSE(std::filesystem::exists("MAIN.TXT"));
  EXPECT_EQ(Delete("MAIN.TXT"), 0) << "a missing file is no error";
  EXPECT_EQ(Delete(""), 0);
  EXPECT_TRUE(t.link->sent.empty()) << "deleting says nothing";
  EXPECT_EQ(View("MAIN.TXT"), 0);
  ExpectNotFoundMessage("MAIN.TXT");
}

TEST_F(ViewerTest, FilesThatCannotBeDeletedStay) {
  WriteFile("READONLY.TXT", "kept\r\n");
  chmod("READONLY.TXT", 0444);
  std::filesystem::create_directory("FOLDER.TXT");
  EXPECT_EQ(Delete("READONLY.TXT"), 75);
  EXPECT_EQ(ReadFile("READONLY.TXT"), "kept\r\n");
  EXPECT_EQ(Delete("FOLDER.TXT"), 75);
  EXPECT_TRUE(std::filesystem::is_directory("FOLDER.TXT"));
}

// A configured name padded with blanks or in another case means the file on
// disk, for adding, viewing and deleting alike: an entry added is the entry
// shown, and no second file appears beside the board's.
TEST_F(ViewerTest, PaddedOrOtherCaseNameIsTheSameFileEverywhere) {
  const std::string configured = "News.txt ";
  WriteFile("NEWS.TXT", "Old news\r\n");
  PrependEntry(configured, "Fresh entry\r\n");
  EXPECT_EQ(ReadFile("NEWS.TXT"), "Fresh entry\r\nOld news\r\n");
  EXPECT_FALSE(std::filesystem::exists(configured));
  EXPECT_FALSE(std::filesystem::exists("News.txt"));

  EXPECT_EQ(View(configured), 0);
  EXPECT_NE(t.link->sent.find("Fresh entry"), std::string::npos);
  EXPECT_EQ(t.link->sent.find("could not find"), std::string::npos);

  EXPECT_EQ(Delete(configured), 0);
  EXPECT_FALSE(std::filesystem::exists("NEWS.TXT"));
}

}  // namespace
}  // namespace quillmere
