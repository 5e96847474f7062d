// Things planted in the node's working folder by someone who may write
// there: links and second names under the names of files the door writes.
// Whatever the door does, nothing outside the folder changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "app/editor.h"
#include "app/targets.h"
#include "app/viewer.h"
#include "base/log_file.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace quillmere {
namespace {

using vestibar::testing::ReadFile;
using vestibar::testing::ScopedChdir;
using vestibar::testing::TempDir;
using vestibar::testing::TestDoor;
using vestibar::testing::WriteFile;

// Collects the entry names in `dir`, so the test can see whether any file was added to the outside
// folder.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(PlantedLinksTest, NothingOutsideTheFolderChanges) {
  const std::string entry = "\r\nThe entry\r\n\r\n";
  // Each planter makes `name` in the working folder a symbolic link to the outside file, and
  // reports whether symlink succeeded.
  const auto link_to = [](const std::string& name) {
    return [name](const std::string& outside) { return symlink(outside.c_str(), name.c_str()) == 0; };
  };
  // A hard link shares the outside file's inode, so a write made in place through this name would
  // change the outside file itself.
  const auto second_name = [](const std::string& name) {
    return [name](const std::string& outside) { return link(outside.c_str(), name.c_str()) == 0; };
  };
  // Succeeds only if the door's own files still end up right: news.tmp holds exactly the entry,
  // and MAIN.TXT holds the entry followed by its old text.
  const auto add = [&](vestibar::Door& door) {
    const Targets targets = TargetsOf({"MAIN.TXT", "SEC.TXT", "", "NOTES.TXT", "", "DOOR.TXT"});
    return SaveEntry(door, targets[0], entry) && ReadFile("news.tmp") == entry &&
           ReadFile("MAIN.TXT") == entry + "old\r\n";
  };
  const auto log_error = [](vestibar::Door&) {
    vestibar::AppendErrorLog("Vestibar: ERROR #  53  in Line 50\r\n");
    return true;
  };
  const auto remove = [](vestibar::Door&) {
    // The backup must hold MAIN.TXT's old text even though its name was planted as a link.
    return MoveToBackup("MAIN.TXT", {}) == 5 && ReadFile("MAIN.TXT.bak") == "old\r\n";
  };
  const struct {
    const char* what;
    std::function<bool(const std::string&)> plant;
    std::function<bool(vestibar::Door&)> act;
  } cases[] = {
      {"news.tmp, a link", link_to("news.tmp"), add},
      {"news.tmp, a second name", second_name("news.tmp"), add},
      {"news.tmp, read-only",
       [](const std::string&) {
         WriteFile("news.tmp", "planted");
         // A read-only planted file must not stop add from succeeding.
         return chmod("news.tmp", 0444) == 0;
       },
       add},
      {"VESTIB.ERR, a link", link_to("VESTIB.ERR"), log_error},
      {"VESTIB.ERR, a second name", second_name("VESTIB.ERR"), log_error},
      {"the delete's copy, a link", link_to("MAIN.TXT.bak"), remove},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh folders for each case, so that one case's planted name cannot carry over into the
    // next.
    TempDir dir, outside;
    const std::string profile = outside.Path(".profile");
    WriteFile(profile, "PATH=/usr/bin\n");
    // The door works on bare names, so they resolve in `dir`.
    ScopedChdir cd(dir.path());
    WriteFile("MAIN.TXT", "old\r\n");
    ASSERT_TRUE(c.plant(profile));
    TestDoor t;
    EXPECT_TRUE(c.act(t.door)) << "the door's own work is done all the same";
    EXPECT_EQ(ReadFile(profile), "PATH=/usr/bin\n");
    // Only .profile may remain; any other name here means the door created a file through a link.
    EXPECT_EQ(Names(outside.path()), std::set<std::string>{".profile"});
  }
}

}  // namespace
}  // namespace quillmere
