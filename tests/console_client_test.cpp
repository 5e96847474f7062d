/*
 * Tests the console's view of running doors: which names IsDoorName accepts, how ListRunningDoors
 * gathers the doors that answer in a runtime folder, how FormatDoorList lays them out in columns,
 * and how FindDoor picks the door that a node name means. Each test starts real SysopConsoles
 * servers through Door. A door answers only while its ReadKey is being called, so ServedDoors
 * calls ReadKey from a background thread for as long as a query runs.
 */
#include "platform/console_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/console_server.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::TempDir;

// Info for node n gives n*10 idle seconds and a start time of "09:3" followed by n. For example,
// node 2 shows 59 minutes, 20 seconds and 09:32. The server is null if listening failed, and that
// also fails the test.
std::unique_ptr<SysopConsoles> Door(const std::string& dir, int node, const std::string& caller) {
  ConsoleServerOptions options;
  options.dir = dir;
  options.node = node;
  options.info = [node, caller] { return ConsoleInfo{node, "Quillmere", "1.2", caller, 61 - node, node * 10, "09:3" + std::to_string(node)}; };
  std::string why;
  auto server = SysopConsoles::Listen(std::move(options), why);
  EXPECT_NE(server, nullptr) << why;
  return server;
}

// Each door answers only while something serves it; a thread stands in for
// the door's polling loop.
class ServedDoors {
 public:
  void Add(std::unique_ptr<SysopConsoles> door) { doors_.push_back(std::move(door)); }
  template <typename Body>
  auto While(Body body) {
    // Reset each time, so one ServedDoors can serve several bodies in turn.
    stop_ = false;
    std::thread loop([this] {
      while (!stop_) {
        // The loop thread uses doors_ without a lock, so Add must not be called while a body runs.
        for (auto& door : doors_) door->ReadKey();
        usleep(2000);
      }
    });
    // The body runs on the calling thread while the loop serves. The result is returned only after
    // the loop has joined.
    auto result = body();
    stop_ = true;
    loop.join();
    return result;
  }

 private:
  std::vector<std::unique_ptr<SysopConsoles>> doors_;
  std::atomic<bool> stop_ = false;
};

// The socket is bound but never listened on and never unlinked, so a connect to it is refused and
// the listing must pass it by.
void LeaveStaleSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST(ConsoleClientTest, DoorNames) {
  for (const char* good : {"1", "12", "1-2", "65535", "3-99"}) EXPECT_TRUE(IsDoorName(good)) << good;
  for (const char* bad : {"", "-", "1-", "-2", "a", "1/2", "../1", "1-2-3", "123456", " 1"})
    EXPECT_FALSE(IsDoorName(bad)) << bad;
}

TEST(ConsoleClientTest, ListsTheDoorsThatAnswerByNode) {
  TempDir temp;
  const std::string dir = temp.Path("run");
  ServedDoors doors;
  doors.Add(Door(dir, 12, "Grace Hopper"));
  doors.Add(Door(dir, 2, "Ada Lovelace"));
  // This door gets the name 2-2, because node2.sock is already taken. Its caller ends in byte
  // 0x81.
  doors.Add(Door(dir, 2, "Alan Turing \x81"));  // a second door of node 2
  LeaveStaleSocket(dir + "/node7.sock");
  testing::WriteFile(dir + "/notes.txt", "not a door");

  // Neither node7.sock nor notes.txt answers, so only three doors are listed. They are ordered by
  // number: 2, 2-2, then 12, where text order would put 12 first.
  const auto listed = doors.While([&] { return ListRunningDoors(dir); });
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "2");
  EXPECT_EQ(listed[1].name, "2-2");
  EXPECT_EQ(listed[2].name, "12");
  EXPECT_EQ(listed[1].info.caller, "Alan Turing \x81");
  EXPECT_EQ(listed[2].path, dir + "/node12.sock");

  // Byte 0x81 prints as ü and is padded as one column. Node 12's start time "09:312" is cut to the
  // five-character STARTED column.
  EXPECT_EQ(FormatDoorList(listed),
            "NODE   DOOR                   CALLER                 MIN LEFT  IDLE SEC  STARTED\n"
            "2      Quillmere 1.2          Ada Lovelace                 59        20  09:32\n"
            "2-2    Quillmere 1.2          Alan Turing \u00fc                59        20  09:32\n"
            "12     Quillmere 1.2          Grace Hopper                 49       120  09:31\n");
}

TEST(ConsoleClientTest, ListingCutsTextsToTheirColumns) {
  const RunningDoor door{"3", "", {3, "A Door With A Long Name", "10.25", "Somebody With A Very Long Name", 5, 0, "23:59"}};
  // Both texts are cut to 22 characters, so one space still separates each column from the next.
  EXPECT_EQ(FormatDoorList({door}),
            "NODE   DOOR                   CALLER                 MIN LEFT  IDLE SEC  STARTED\n"
            "3      A Door With A Long Nam Somebody With A Very L        5         0  23:59\n");
}

TEST(ConsoleClientTest, FindsTheDoorANodeNumberMeans) {
  TempDir temp;
  const std::string dir = temp.Path("run");
  ServedDoors doors;
  auto first = Door(dir, 4, "First");
  // This door gets node4-2 because node4.sock exists. Dropping the first door then leaves node 4
  // with only 4-2.
  auto second = Door(dir, 4, "Second");  // node4-2
  first.reset();                         // only the second door of node 4 is left
  doors.Add(std::move(second));
  doors.Add(Door(dir, 5, "Five"));
  doors.Add(Door(dir, 5, "Five again"));
  auto first_eight = Door(dir, 8, "Eight");
  doors.Add(Door(dir, 8, "Eight again"));
  doors.Add(Door(dir, 8, "Eight once more"));
  // Dropping the first door of node 8 leaves 8-2 and 8-3, with no plain node8.sock.
  first_eight.reset();

  struct Found {
    std::optional<RunningDoor> door;
    std::vector<RunningDoor> others;
  };
  const auto find = [&](const std::string& name) {
    Found found;
    found.door = FindDoor(dir, name, found.others);
    return found;
  };
  // All five lookups run in one served span.
  const auto [four, five, five_two, six, eight] =
      doors.While([&] { return std::make_tuple(find("4"), find("5"), find("5-2"), find("6"), find("8")); });
  ASSERT_TRUE(four.door && five.door && five_two.door);
  EXPECT_EQ(four.door->name, "4-2") << "the one door of node 4";
  // Node 5 has two doors, but the plain node5.sock answers, so it is chosen outright.
  EXPECT_EQ(five.door->path, dir + "/node5.sock") << "node5.sock answers";
  EXPECT_EQ(five_two.door->path, dir + "/node5-2.sock");
  EXPECT_FALSE(six.door.has_value());
  EXPECT_TRUE(six.others.empty());
  // Two doors and neither is plain node 8: the sysop must say which.
  EXPECT_FALSE(eight.door.has_value());
  // The candidates come back in name order, for the sysop to choose from.
  ASSERT_EQ(eight.others.size(), 2u);
  EXPECT_EQ(eight.others[0].name, "8-2");
  EXPECT_EQ(eight.others[1].name, "8-3");
}

}  // namespace
}  // namespace vestibar
