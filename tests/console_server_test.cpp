#include "platform/console_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/local_screen.h"
#include "platform/console_client.h"
#include "support/console_peer.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

namespace fs = std::filesystem;
using testing::ConsolePeer;
using testing::TempDir;

const std::string kF5 = std::string(1, '\0') + '\x3F';

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// A socket left behind by a door that was killed: bound, then closed
// without being removed.
void LeaveStaleSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// A server of node `node` in `dir` with a clock the test moves.
struct Served {
  Served(const std::string& dir, int node = 1) {
    ConsoleServerOptions options;
    options.dir = dir;
    options.node = node;
    options.info = [node] { return ConsoleInfo{node, "Quillmere", "1.2", "Ada Lovelace", 42, 7, "09:30"}; };
    options.now_ms = [this] { return now_ms; };
    server = SysopConsoles::Listen(std::move(options), why);
  }
  // A console attached and shown its first screen.
  std::unique_ptr<ConsolePeer> Attach() {
    auto peer = std::make_unique<ConsolePeer>(server->Path());
    peer->Attach();
    const int before = peer->screens;
    peer->WaitUntil([&] {
      server->ReadKey();
      return peer->screens > before;
    });
    return peer;
  }
  // Changes a cell, so that the screen has something new to show.
  void Change(int n) {
    screen.Put(1, 1, Cell{static_cast<std::uint8_t>('A' + n % 26), 0x07});
  }

  long long now_ms = 1000;
  std::string why;
  LocalScreen screen;
  std::unique_ptr<SysopConsoles> server;
};

TEST(ConsoleServerTest, RuntimeDirFromTheSettings) {
  EXPECT_EQ(ConsoleRuntimeDir("/srv/run", "/run/user/7", 7), "/srv/run");
  EXPECT_EQ(ConsoleRuntimeDir("", "/run/user/7", 7), "/run/user/7/vestibar");
  EXPECT_EQ(ConsoleRuntimeDir(nullptr, "/run/user/7", 7), "/run/user/7/vestibar");
  EXPECT_EQ(ConsoleRuntimeDir(nullptr, "", 7), "/tmp/vestibar-7");
  EXPECT_EQ(ConsoleRuntimeDir(nullptr, nullptr, 0), "/tmp/vestibar-0");
}

TEST(ConsoleServerTest, RuntimeDirIsMadePrivateAndRefusedWhenOthersMayWriteIt) {
  TempDir temp;
  std::string why;
  const std::string made = temp.Path("run");
  const int fd = OpenRuntimeDir(made, RuntimeDirUser::kDoor, why);
  ASSERT_GE(fd, 0) << why;
  close(fd);
  EXPECT_EQ(ModeOf(made) & 07777, 0700u);

  const struct {
    const char* name;
    mode_t mode;
    bool door_uses;
  } kCases[] = {{"private", 0700, true}, {"readable", 0755, true},
                {"group-writable", 0770, false}, {"world-writable", 0777, false},
                {"sticky-world-writable", 01777, false}};
  for (const auto& c : kCases) {
    const std::string dir = temp.Path(c.name);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    why.clear();
    const int opened = OpenRuntimeDir(dir, RuntimeDirUser::kDoor, why);
    EXPECT_EQ(opened >= 0, c.door_uses) << c.name << ": " << why;
    if (opened >= 0) close(opened);
    if (!c.door_uses) {
      EXPECT_EQ(why, dir + " may be written by other users");
    }
  }

  // A link is no folder of the door's own, even to a good one.
  const std::string link = temp.Path("link");
  fs::create_directory_symlink(made, link);
  EXPECT_LT(OpenRuntimeDir(link, RuntimeDirUser::kDoor, why), 0);
  EXPECT_LT(OpenRuntimeDir(temp.Path("missing"), RuntimeDirUser::kConsole, why), 0)
      << "a console never makes the folder";
  EXPECT_FALSE(fs::exists(temp.Path("missing")));
}

TEST(ConsoleServerTest, RuntimeDirOfAnotherUserIsRefusedByTheDoor) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  TempDir temp;
  const std::string dir = temp.Path("theirs");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  std::string why;
  EXPECT_LT(OpenRuntimeDir(dir, RuntimeDirUser::kDoor, why), 0);
  EXPECT_EQ(why, dir + " belongs to another user");
  // Root's console looks wherever root is pointed.
  const int fd = OpenRuntimeDir(dir, RuntimeDirUser::kConsole, why);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
}

TEST(ConsoleServerTest, SocketIsNamedForTheNodeAndRemovedAtTheEnd) {
  TempDir temp;
  const std::string dir = temp.Path("run");
  auto first = std::make_unique<Served>(dir, 3);
  ASSERT_NE(first->server, nullptr) << first->why;
  EXPECT_EQ(first->server->Path(), dir + "/node3.sock");
  EXPECT_TRUE(S_ISSOCK(ModeOf(dir + "/node3.sock")));
  EXPECT_EQ(ModeOf(dir + "/node3.sock") & 0777, 0600u);

  // A second door of the same node gets a name of its own.
  Served second(dir, 3);
  ASSERT_NE(second.server, nullptr) << second.why;
  EXPECT_EQ(second.server->Path(), dir + "/node3-2.sock");

  first.reset();
  EXPECT_FALSE(fs::exists(dir + "/node3.sock"));
  EXPECT_TRUE(fs::exists(dir + "/node3-2.sock"));

  // A killed door's socket is taken over; a file that is no socket is left.
  LeaveStaleSocket(dir + "/node5.sock");
  testing::WriteFile(dir + "/node6.sock", "not a socket");
  {
    Served stale(dir, 5);
    ASSERT_NE(stale.server, nullptr) << stale.why;
    EXPECT_EQ(stale.server->Path(), dir + "/node5.sock");
    ConsolePeer peer(stale.server->Path());
    EXPECT_TRUE(peer.connected());
    Served beside_file(dir, 6);
    ASSERT_NE(beside_file.server, nullptr) << beside_file.why;
    EXPECT_EQ(beside_file.server->Path(), dir + "/node6-2.sock");
  }
  EXPECT_EQ(testing::ReadFile(dir + "/node6.sock"), "not a socket");
  EXPECT_FALSE(fs::exists(dir + "/node5.sock"));
}

TEST(ConsoleServerTest, AttachedConsoleSeesTheScreenAndItsKeysArrive) {
  TempDir temp;
  Served served(temp.Path("run"));
  ASSERT_NE(served.server, nullptr) << served.why;
  served.screen.Write("Your Choice ?");
  served.server->Present(served.screen);
  EXPECT_EQ(served.server->ReadKey(), "");

  auto peer = served.Attach();
  ASSERT_TRUE(peer->info.has_value());
  EXPECT_EQ(peer->info->caller, "Ada Lovelace");
  EXPECT_EQ(peer->screen.RowText(1).substr(0, 13), "Your Choice ?");
  EXPECT_EQ(peer->screen.CursorCol(), 14);
  EXPECT_EQ(served.server->Attached(), 1u);
  EXPECT_FALSE(served.server->CanRunShell()) << "no key of it yet";

  peer->Key("1");
  peer->Key(std::string(1, '\0') + '\x47');
  std::vector<std::string> keys;
  peer->WaitUntil([&] {
    for (std::string key = served.server->ReadKey(); !key.empty(); key = served.server->ReadKey())
      keys.push_back(key);
    return keys.size() == 2;
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"1", std::string(1, '\0') + '\x47'}));
  EXPECT_TRUE(served.server->CanRunShell());

  // A query is answered and closed, and attaches nothing.
  ConsolePeer query(served.server->Path());
  query.Send(ConsoleMessage::kQuery);
  EXPECT_TRUE(query.WaitUntil([&] {
    served.server->ReadKey();
    return query.closed;
  }));
  ASSERT_TRUE(query.info.has_value());
  EXPECT_EQ(query.info->node, 1);
  EXPECT_EQ(query.screens, 0);

  peer.reset();
  for (int i = 0; i < 100 && served.server->Attached() > 0; ++i) {
    usleep(10'000);
    served.server->ReadKey();
  }
  EXPECT_EQ(served.server->Attached(), 0u);
  EXPECT_FALSE(served.server->CanRunShell());
}

TEST(ConsoleServerTest, ConsoleThatBreaksTheProtocolIsClosedAndTheOthersGoOn) {
  TempDir temp;
  Served served(temp.Path("run"));
  ASSERT_NE(served.server, nullptr) << served.why;
  served.server->Present(served.screen);
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"unknown type", std::string("\0\0\x01\x7f", 4)},
      {"oversized", std::string("\xff\xff\x01\x03", 4)},
      {"malformed key", EncodeConsoleFrame(ConsoleMessage::kKey, "abc")},
      {"second hello", EncodeConsoleFrame(ConsoleMessage::kAttach)},
  };
  auto good = served.Attach();
  for (const auto& c : kCases) {
    auto bad = served.Attach();
    bad->SendBytes(c.bytes);
    EXPECT_TRUE(bad->WaitUntil([&] {
      served.server->ReadKey();
      return bad->closed;
    })) << c.what;
    good->Key("x");
    std::string key;
    good->WaitUntil([&] { return !(key = served.server->ReadKey()).empty(); });
    EXPECT_EQ(key, "x") << "after " << c.what;
  }
  // Another version is told so before it is closed.
  auto other = std::make_unique<ConsolePeer>(served.server->Path());
  other->SendBytes(std::string("\0\0\x09\x02", 4));
  other->WaitUntil([&] {
    served.server->ReadKey();
    return other->closed;
  });
  ASSERT_EQ(other->Count(ConsoleMessage::kRefused), 1);
  EXPECT_EQ(other->frames.back().body, std::string(1, static_cast<char>(ConsoleRefusal::kVersion)));
  EXPECT_EQ(served.server->Attached(), 1u);
}

TEST(ConsoleServerTest, ScreensAreHeldBackToThirtyASecond) {
  TempDir temp;
  Served served(temp.Path("run"));
  ASSERT_NE(served.server, nullptr) << served.why;
  served.server->Present(served.screen);
  auto peer = served.Attach();
  const int first = peer->screens;

  // A burst at one moment: the first change goes out, the rest wait.
  for (int n = 0; n < 10; ++n) {
    served.Change(n);
    served.server->Present(served.screen);
  }
  peer->WaitUntil([&] { return peer->screens > first; });
  peer->WaitUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(peer->screens, first + 1);
  EXPECT_EQ(peer->screen.At(1, 1).ch, 'A');

  // A thirtieth of a second on, the last of them goes out, whoever asks:
  // the door's next Present or its wait's wake-up (the key read).
  served.now_ms += SysopConsoles::kMinScreenGapMs - 1;
  served.server->ReadKey();
  peer->WaitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(peer->screens, first + 1) << "a moment too soon";
  served.now_ms += 1;
  pollfd wake{served.server->WaitFd(), POLLIN, 0};
  EXPECT_EQ(poll(&wake, 1, 5000), 1) << "the held-back screen wakes the door's wait";
  served.server->ReadKey();
  EXPECT_TRUE(peer->WaitUntil([&] { return peer->screens == first + 2; }));
  EXPECT_EQ(peer->screen.At(1, 1).ch, 'A' + 9);

  // Nothing new: nothing sent.
  served.now_ms += 1000;
  served.server->Present(served.screen);
  peer->WaitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(peer->screens, first + 2);
  // Nor cells drawn again as they were.
  served.Change(9);
  served.server->Present(served.screen);
  peer->WaitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(peer->screens, first + 2);

  // Before a wait in which the door does nothing else, a change goes out at
  // once however soon after the last.
  served.Change(20);
  served.server->Present(served.screen);
  served.Change(21);
  served.server->Present(served.screen, true);
  EXPECT_TRUE(peer->WaitUntil([&] { return peer->screens == first + 4; }));
  EXPECT_EQ(peer->screen.At(1, 1).ch, 'A' + 21);
}

// A console that attaches while a screen is held back is shown the screen
// as it is, newer than what the others have: a return to their screen is
// news to it.
TEST(ConsoleServerTest, ScreenAsTheOthersHaveItStillReachesANewConsole) {
  TempDir temp;
  Served served(temp.Path("run"));
  ASSERT_NE(served.server, nullptr) << served.why;
  served.server->Present(served.screen);
  auto first = served.Attach();
  served.now_ms += 1000;
  served.Change(1);
  served.server->Present(served.screen);
  EXPECT_TRUE(first->WaitUntil([&] { return first->screen.At(1, 1).ch == 'B'; }));
  served.Change(2);
  served.server->Present(served.screen);  // held back
  auto second = served.Attach();
  EXPECT_EQ(second->screen.At(1, 1).ch, 'C');
  served.Change(1);
  served.server->Present(served.screen, true);
  EXPECT_TRUE(second->WaitUntil([&] { return second->screen.At(1, 1).ch == 'B'; }));
}

TEST(ConsoleServerTest, ConsoleThatFallsBehindGetsFewerScreensAndOneThatStopsIsDropped) {
  TempDir temp;
  Served served(temp.Path("run"));
  ASSERT_NE(served.server, nullptr) << served.why;
  served.server->Present(served.screen);
  auto reader = served.Attach();
  auto slow = served.Attach();
  auto stalled = served.Attach();

  // Ten screens a second; the slow console reads every fourth second.
  int n = 0;
  const auto next_screen = [&] {
    served.now_ms += 100;
    served.Change(n++);
    served.server->Present(served.screen);
    reader->Take();
    if (n % 40 == 0) slow->Take();
  };
  while (n < 1000 && served.server->Attached() == 3) next_screen();
  EXPECT_EQ(served.server->Attached(), 2u) << "after " << n << " screens";
  // What the kernel holds (some 30 screens), then five seconds of nothing
  // taken.
  EXPECT_LT(n, 100);
  for (int more = 0; more < 200; ++more) next_screen();
  EXPECT_EQ(served.server->Attached(), 2u) << "the slow console stays";
  const auto last = static_cast<std::uint8_t>('A' + (n - 1) % 26);
  EXPECT_TRUE(reader->WaitUntil([&] { return reader->screen.At(1, 1).ch == last; }));
  EXPECT_TRUE(slow->WaitUntil([&] {
    served.server->ReadKey();
    return slow->screen.At(1, 1).ch == last;
  })) << "the latest screen reaches the slow console";
  EXPECT_LT(slow->screens, reader->screens) << "and it was spared some on the way";
  EXPECT_FALSE(reader->closed);
  EXPECT_FALSE(slow->closed);
}

TEST(ConsoleServerTest, EndSendsTheLastScreenAndSaysSo) {
  TempDir temp;
  auto served = std::make_unique<Served>(temp.Path("run"));
  ASSERT_NE(served->server, nullptr) << served->why;
  served->server->Present(served->screen);
  auto peer = served->Attach();
  served->Change(1);
  served->server->Present(served->screen);
  served->Change(2);
  served->server->Present(served->screen);  // held back
  const std::string path = served->server->Path();
  served.reset();
  EXPECT_TRUE(peer->WaitClosed());
  ASSERT_FALSE(peer->frames.empty());
  EXPECT_EQ(peer->frames.back().type, ConsoleMessage::kEnded);
  EXPECT_EQ(peer->screen.At(1, 1).ch, 'C');
  EXPECT_FALSE(fs::exists(path));
}

// With no descriptor left for a connection, the door's wait must not turn
// into a spin on a socket that stays readable.
TEST(ConsoleServerTest, ConnectionThatCannotBeTakenDoesNotKeepTheDoorAwake) {
  TempDir temp;
  const pid_t child = fork();
  if (child == 0) {
    Served served(temp.Path("run"));
    if (!served.server) _exit(10);
    ConsolePeer peer(served.server->Path());
    if (!peer.connected()) _exit(11);
    // Not one descriptor more: the lowest free one is beyond the limit.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const int lowest_free = dup(0);
    close(lowest_free);
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(12);
    pollfd wake{served.server->WaitFd(), POLLIN, 0};
    if (poll(&wake, 1, 1000) != 1) _exit(13);  // the connection is there
    served.server->ReadKey();
    if (poll(&wake, 1, 100) != 0) _exit(14);   // and no longer wakes the door
    // A second on, with descriptors to spare again, it is taken.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    served.now_ms += 1000;
    peer.Attach();
    const bool served_again = peer.WaitUntil([&] {
      served.server->ReadKey();
      return peer.info.has_value();
    });
    _exit(served_again ? 0 : 15);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ConsoleServerTest, ShellRunsOnTheConsoleWhoseKeyItWas) {
  TempDir temp;
  Served served(temp.Path("run"));
  ASSERT_NE(served.server, nullptr) << served.why;
  served.server->Present(served.screen);
  auto watcher = served.Attach();
  auto sysop = served.Attach();

  sysop->Key(kF5);
  std::string key;
  sysop->WaitUntil([&] { return !(key = served.server->ReadKey()).empty(); });
  ASSERT_EQ(key, kF5);
  ASSERT_TRUE(served.server->CanRunShell());

  // The console runs its shell and says when it is done; the door waits.
  std::thread console([&] {
    if (sysop->WaitUntil([&] { return sysop->Count(ConsoleMessage::kRunShell) == 1; }))
      sysop->Send(ConsoleMessage::kShellDone);
  });
  served.server->RunShell();
  console.join();
  EXPECT_EQ(sysop->Count(ConsoleMessage::kRunShell), 1);
  watcher->Take();
  EXPECT_EQ(watcher->Count(ConsoleMessage::kRunShell), 0);

  // A console that goes away in its shell ends the door's wait as well.
  sysop->Key(kF5);
  sysop->WaitUntil([&] { return !(key = served.server->ReadKey()).empty(); });
  std::thread gone([&] {
    sysop->WaitUntil([&] { return sysop->Count(ConsoleMessage::kRunShell) == 2; });
    sysop.reset();
  });
  served.server->RunShell();
  gone.join();
  EXPECT_FALSE(served.server->CanRunShell());
}

}  // namespace
}  // namespace vestibar
