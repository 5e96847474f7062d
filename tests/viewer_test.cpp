// Viewing and deleting a target's file as a remote caller sees it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <string>

#include "app/editor.h"
#include "app/viewer.h"
#include "door/file_lock.h"
#include "door/run.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace quillmere {
namespace {

using vestibar::Door;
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
    s.Node = 3;
    s.UserName = "Ada Lovelace";
    // Each prompt gets the next of `keys`; once they are used up, Enter,
    // or nothing at all (the prompt runs out of time) without `enter_after`.
    // The caller answers as soon as a prompt waits.
    const auto answers = [this] { return t.link->incoming.empty() && (!keys.empty() || enter_after); };
    t.clock->wake_in_ms = [answers]() -> long long { return answers() ? 0 : -1; };
    t.clock->on_idle = [this, answers] {
      if (!answers()) return;
      ++prompts;
      const std::string typed = keys.empty() ? "\r" : keys.front();
      if (!keys.empty()) keys.pop_front();
      for (char c : typed) t.link->incoming.push_back(static_cast<unsigned char>(c));
    };
  }
  int View(const std::string& name) {
    return vestibar::RunDoor(t.door, [&](Door& door) { ViewTarget(door, name); });
  }
  // Deletes, answering the question (if one comes) with `answer`.
  void Delete(const std::string& name, const std::string& answer) {
    keys = {answer};
    prompts = 0;
    DeleteTarget(t.door, name);
    keys.clear();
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
  // Row `row` of the local screen without its trailing blanks.
  std::string Row(int row) {
    std::string text = t.door.screen.RowText(row);
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  TempDir dir;
  ScopedChdir cd;
  TestDoor t;
  int prompts = 0;
  std::deque<std::string> keys;
  bool enter_after = true;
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

// Only Y deletes; whatever else comes (the default Enter, N, another key, no
// answer at all) keeps the file as it was.
TEST_F(ViewerTest, DeleteAsksWithNameAndSizeAndDefaultsToNo) {
  const std::string old = "Old news!\r\n";
  WriteFile("MAIN.TXT", old);
  for (const char* answer : {"\r", "N\r", "n\r", "x\r", ""}) {
    SCOPED_TRACE(vestibar::testing::Visible(answer));
    enter_after = *answer != '\0';
    Delete("MAIN.TXT", answer);
    EXPECT_EQ(Row(10), "    Delete MAIN.TXT, 11 bytes?");
    EXPECT_EQ(t.door.screen.At(10, 12).attr, 0x0C) << "the name stands out";
    EXPECT_EQ(Row(12).substr(0, 23), "    Are you sure? (y/N)");
    EXPECT_EQ(ReadFile("MAIN.TXT"), old);
    EXPECT_FALSE(std::filesystem::exists("MAIN.TXT.bak"));
  }
  EXPECT_FALSE(std::filesystem::exists("QUILLM.LOG")) << "nothing happened, nothing logged";
  EXPECT_EQ(t.door.screen.At(12, 20).attr, 0x0C) << "the letters of the answer in red";
}

// Y moves the text aside as NAME.bak; the next delete's copy replaces it.
// Once the file is gone there is nothing to ask.
TEST_F(ViewerTest, YesKeepsTheOldTextAsTheOneBackup) {
  WriteFile("MAIN.TXT", "first text\r\n");
  Delete("MAIN.TXT", "y\r");
  EXPECT_FALSE(std::filesystem::exists("MAIN.TXT"));
  EXPECT_EQ(ReadFile("MAIN.TXT.bak"), "first text\r\n");
  EXPECT_EQ(Row(14), "    Deleted. The old text is kept as MAIN.TXT.bak");

  WriteFile("MAIN.TXT", "second\r\n");
  Delete("MAIN.TXT", "Y\r");
  EXPECT_FALSE(std::filesystem::exists("MAIN.TXT"));
  EXPECT_EQ(ReadFile("MAIN.TXT.bak"), "second\r\n") << "the one copy is the latest";

  t.link->sent.clear();
  Delete("MAIN.TXT", "y\r");
  Delete("", "y\r");
  EXPECT_EQ(prompts, 0);
  EXPECT_TRUE(t.link->sent.empty()) << "a missing file: nothing asked, nothing said";
  EXPECT_EQ(ReadFile("MAIN.TXT.bak"), "second\r\n");
  EXPECT_EQ(ReadFile("QUILLM.LOG"),
            "03-15-1993\t10:00:00\t3\tAda Lovelace\tdelete\tMAIN.TXT\t12\t0\r\n"
            "03-15-1993\t10:00:02\t3\tAda Lovelace\tdelete\tMAIN.TXT\t8\t0\r\n")
      << "the second after the first one's message";

  t.clock->slept = 0;
  EXPECT_EQ(View("MAIN.TXT"), 0);
  ExpectNotFoundMessage("MAIN.TXT");
}

// A file that may not go is not asked about: the sysop is told why, and
// everything stays, the copy of an earlier delete too.
TEST_F(ViewerTest, FilesThatCannotBeDeletedStay) {
  WriteFile("READONLY.TXT", "kept\r\n");
  chmod("READONLY.TXT", 0444);
  WriteFile("READONLY.TXT.bak", "earlier\r\n");
  std::filesystem::create_directory("FOLDER.TXT");
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"READONLY.TXT", "    I could not delete READONLY.TXT (Read-only file)"},
      {"FOLDER.TXT", "    I could not delete FOLDER.TXT (Is a directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Delete(c.name, "\r");
    EXPECT_EQ(Row(10), c.message);
    EXPECT_NE(t.link->sent.find("to Continue"), std::string::npos) << "the message waits for a key";
    EXPECT_EQ(t.link->sent.find("Are you sure"), std::string::npos);
  }
  EXPECT_EQ(ReadFile("READONLY.TXT"), "kept\r\n");
  EXPECT_EQ(ReadFile("READONLY.TXT.bak"), "earlier\r\n");
  EXPECT_TRUE(std::filesystem::is_directory("FOLDER.TXT"));
  EXPECT_FALSE(std::filesystem::exists("FOLDER.TXT.bak"));
}

// Another node keeps the file locked past the limit: the sysop is told, the
// error log says so, and the file stays.
TEST_F(ViewerTest, DeleteGivesUpOnAFileHeldPastTheLimit) {
  WriteFile("NEWS.TXT", "old\r\n");
  const vestibar::FileLock other_node("NEWS.TXT", {}, 0);
  t.door.lock_wait_limit = std::chrono::milliseconds(200);
  Delete("NEWS.TXT", "y\r");
  EXPECT_NE(t.link->sent.find("Waiting for another node to finish with NEWS.TXT"), std::string::npos);
  const std::string reason = "NEWS.TXT stayed locked by another program for 0.2 seconds";
  EXPECT_EQ(Row(10), "    I could not delete NEWS.TXT");
  EXPECT_EQ(Row(12), "    " + reason) << "too long for the first line";
  EXPECT_EQ(ReadFile("NEWS.TXT"), "old\r\n");
  EXPECT_FALSE(std::filesystem::exists("NEWS.TXT.bak"));
  EXPECT_TRUE(ReadFile("VESTIB.ERR").starts_with(": NEWS.TXT not deleted (" + reason + ") ON 03-15-1993 AT "))
      << ReadFile("VESTIB.ERR");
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

  Delete(configured, "y\r");
  EXPECT_FALSE(std::filesystem::exists("NEWS.TXT"));
  EXPECT_EQ(ReadFile("NEWS.TXT.bak"), "Fresh entry\r\nOld news\r\n");
}

}  // namespace
}  // namespace quillmere
