// How fast the door shows big files to a caller on a real socket, next to
// `cat` copying the same file into the same kind of socket: TypeFile of a
// 10 MB file, and ShowFile of a 100,000-line file with every page prompt
// answered. The caller's end is drained by a thread, so the figures are
// the door's own speed and the kernel's, with the sysop's screen headless
// but still kept up to date (argument 1) or switched off (argument 0).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "door/file_display.h"
#include "platform/posix_link.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vestibar {
namespace {

constexpr std::size_t kTypeFileBytes = 10u << 20;
constexpr int kShowFileLines = 100000;
constexpr int kPageLines = 21;

// A socket pair standing for the caller's line. The door (or cat) writes
// into `door_end`; a thread reads the caller's end as fast as it can and
// counts. The caller's keys are written into the caller's end.
class CallerSink {
 public:
  CallerSink() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0)
      throw std::runtime_error("socketpair failed");
    drain_ = std::thread([this] { Drain(); });
  }
  ~CallerSink() {
    shutdown(fds_[0], SHUT_RDWR);
    drain_.join();
    close(fds_[0]);
    close(fds_[1]);
  }
  CallerSink(const CallerSink&) = delete;
  CallerSink& operator=(const CallerSink&) = delete;

  int door_end() const { return fds_[0]; }
  // Blocks until the caller's end has read `total` bytes since the start.
  void WaitFor(std::uint64_t total) {
    for (std::uint64_t seen = received_.load(); seen < total; seen = received_.load())
      received_.wait(seen);
  }
  std::uint64_t received() const { return received_.load(); }
  // The caller types.
  void Type(const std::string& keys) {
    if (write(fds_[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("the caller's keys did not fit");
  }

 private:
  void Drain() {
    std::string buffer(256 * 1024, '\0');
    for (;;) {
      ssize_t got = read(fds_[1], buffer.data(), buffer.size());
      if (got <= 0) return;
      received_.fetch_add(static_cast<std::uint64_t>(got));
      received_.notify_all();
    }
  }

  int fds_[2] = {-1, -1};
  std::thread drain_;
  std::atomic<std::uint64_t> received_{0};
};

// The real link with a count of the bytes handed to it, so that a round
// can wait until the caller has every one of them.
class CountedLink : public SerialLink {
 public:
  explicit CountedLink(std::unique_ptr<SerialLink> link) : link_(std::move(link)) {}
  bool LinkOpen(const LinkParams& params, int& word) override { return link_->LinkOpen(params, word); }
  void LinkClose() override { link_->LinkClose(); }
  void LinkSuspend() override { link_->LinkSuspend(); }
  void LinkSend(std::string_view bytes) override {
    sent += bytes.size();
    link_->LinkSend(bytes);
  }
  std::size_t LinkSendSome(std::string_view bytes) override {
    const std::size_t taken = link_->LinkSendSome(bytes);
    sent += taken;
    return taken;
  }
  bool SendHeld() const override { return link_->SendHeld(); }
  void LinkAwaitRoom(int also_fd, int max_ms) override { link_->LinkAwaitRoom(also_fd, max_ms); }
  int LinkRead() override { return link_->LinkRead(); }
  int LinkReady() override { return link_->LinkReady(); }
  void LinkPurge() override { link_->LinkPurge(); }
  int LinkNoCarrier() override { return link_->LinkNoCarrier(); }
  void LinkSetDtr(int on) override { link_->LinkSetDtr(on); }
  bool LinkHasModem() const override { return link_->LinkHasModem(); }
  bool CarrierEventRaised() const override { return link_->CarrierEventRaised(); }
  void ClearCarrierEvent() override { link_->ClearCarrierEvent(); }
  int WaitFd() const override { return link_->WaitFd(); }

  std::uint64_t sent = 0;

 private:
  std::unique_ptr<SerialLink> link_;
};

// A remote ANSI caller with plenty of time on the real link of a sink.
struct BenchDoor {
  explicit BenchDoor(CallerSink& sink, bool local_display) {
    auto counted = std::make_unique<CountedLink>(MakeLink("fd:" + std::to_string(sink.door_end()), 1));
    link = counted.get();
    t.door.link = std::move(counted);
    int word = 0;
    if (!t.door.link->LinkOpen(LinkParams{}, word)) throw std::runtime_error("link did not open");
    testing::MakeRemoteAnsiCaller(t.door);
    t.clock->Set(10, 0, 5);
    DoorState& s = t.door.state;
    s.TimeAllowed = 600;
    s.TimeLeft = 600;
    s.DoorStartMinute = 600;
    s.LogonMinute = 600;
    s.IdleSeconds = 240;
    s.CarrierWatch = 1;
    s.DropType = kDropChainTxt;
    s.DisplayOn = local_display ? kOn : 0;
  }
  testing::TestDoor t;
  CountedLink* link = nullptr;
};

// Runs /bin/cat on `path` with its output on the sink's door end and waits
// for it to end.
void CatInto(const std::string& path, CallerSink& sink) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sink.door_end(), STDOUT_FILENO);
  char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int err = posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw std::runtime_error("cannot start cat");
  int status = 0;
  waitpid(pid, &status, 0);
}

// The benchmark's files, written once.
struct Files {
  Files() {
    std::string raw(kTypeFileBytes, '\0');
    // Text-like bytes with line ends, so the sysop's screen scrolls as it would.
    for (std::size_t i = 0; i < raw.size(); ++i)
      raw[i] = (i % 80 == 78) ? '\r' : (i % 80 == 79) ? '\n' : static_cast<char>('A' + i % 26);
    testing::WriteFile(raw_path(), raw);

    std::string text;
    for (int n = 1; n <= kShowFileLines; ++n) {
      char line[96];
      std::snprintf(line, sizeof line, "%06d  The board news: a line of text as wide as a bulletin.\r\n", n);
      text += line;
    }
    testing::WriteFile(text_path(), text);
    text_bytes = text.size();
  }
  std::string raw_path() const { return dir.Path("raw.bin"); }
  std::string text_path() const { return dir.Path("news.txt"); }

  testing::TempDir dir;
  std::size_t text_bytes = 0;
};

Files& TheFiles() {
  static Files files;
  return files;
}

void BM_TypeFile10MB(benchmark::State& state) {
  Files& files = TheFiles();
  CallerSink sink;
  BenchDoor b(sink, state.range(0) != 0);
  for (auto _ : state) {
    TypeFile(b.t.door, files.raw_path(), 0);
    sink.WaitFor(b.link->sent);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.received()));
}
BENCHMARK(BM_TypeFile10MB)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cat10MB(benchmark::State& state) {
  Files& files = TheFiles();
  CallerSink sink;
  std::uint64_t expected = 0;
  for (auto _ : state) {
    CatInto(files.raw_path(), sink);
    expected += kTypeFileBytes;
    sink.WaitFor(expected);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.received()));
}
BENCHMARK(BM_Cat10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShowFile100kLines(benchmark::State& state) {
  Files& files = TheFiles();
  CallerSink sink;
  BenchDoor b(sink, state.range(0) != 0);
  const int prompts = kShowFileLines / kPageLines;
  std::uint64_t before = 0;
  for (auto _ : state) {
    // The caller answers every page prompt in advance: the keys wait in
    // the line until the door reads them.
    sink.Type(std::string(static_cast<std::size_t>(prompts), '\r'));
    before = sink.received();
    ShowFile(b.t.door, files.text_path(), 0, 1);
    sink.WaitFor(b.link->sent);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.received()));
  state.counters["caller_bytes_per_show"] = static_cast<double>(sink.received() - before);
  state.counters["idle_waits"] = b.t.clock->idle_calls;
}
BENCHMARK(BM_ShowFile100kLines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cat100kLines(benchmark::State& state) {
  Files& files = TheFiles();
  CallerSink sink;
  std::uint64_t expected = 0;
  for (auto _ : state) {
    CatInto(files.text_path(), sink);
    expected += files.text_bytes;
    sink.WaitFor(expected);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.received()));
}
BENCHMARK(BM_Cat100kLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vestibar
