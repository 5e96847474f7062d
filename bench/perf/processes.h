// The far ends that the figures are measured from: the caller's line of a
// door (or of a reference program) run as a process, the sysop's console on
// a pseudo-terminal that is read and thrown away, and what the kernel says
// about a process's wake-ups, CPU time and memory.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace perf {

using Clock = std::chrono::steady_clock;

// A pseudo-terminal standing for the sysop's terminal: 80x25, its output
// read as fast as it comes and counted.
class DrainedPty {
 public:
  DrainedPty();
  ~DrainedPty();
  DrainedPty(const DrainedPty&) = delete;
  DrainedPty& operator=(const DrainedPty&) = delete;
  const std::string& path() const { return path_; }
  std::uint64_t received() const { return received_.load(); }

 private:
  int master_ = -1;
  int slave_ = -1;  // held open so that the terminal stays while the door is away
  std::string path_;
  std::atomic<std::uint64_t> received_{0};
  std::thread drain_;
};

// Starts `argv` in `dir` (the current one when empty), in a session of its
// own, with `env` as its whole environment, stdin, stdout and stderr on
// /dev/null and the caller's line as each of `line_fds`. The caller's end
// comes back in `caller_fd`.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir,
            const std::map<std::string, std::string>& env, int& caller_fd, std::vector<int> line_fds = {3});

// The caller's side of a line: reads what the far end sends, answers its
// cursor-position questions at once as a CP437 terminal would, and finds
// texts in what arrives without keeping all of it.
class CallerEnd {
 public:
  explicit CallerEnd(int fd) : fd_(fd) {}
  ~CallerEnd();
  CallerEnd(const CallerEnd&) = delete;
  CallerEnd& operator=(const CallerEnd&) = delete;

  // Reads until `text` has arrived `count` times more than before (answering
  // questions on the way); false at `deadline` or when the line closes.
  bool WaitFor(std::string_view text, Clock::time_point deadline, int count = 1);
  // Reads until `total` bytes have arrived since the start.
  bool WaitForBytes(std::uint64_t total, Clock::time_point deadline);
  // Reads until nothing has come for `quiet`.
  void WaitForQuiet(std::chrono::milliseconds quiet, Clock::time_point deadline);
  // Answers each page prompt (`prompt`) with `key` as it comes until `end`
  // has arrived; the number of prompts answered, -1 at the deadline.
  long AnswerUntil(std::string_view prompt, std::string_view key, std::string_view end,
                   Clock::time_point deadline);
  void Send(std::string_view bytes);

  std::uint64_t received() const { return received_; }
  // Every byte received, when keeping them was asked for.
  void Keep(bool keep) { keep_ = keep; }
  const std::string& kept() const { return kept_; }
  // How long the far end waited for answers: from each question's arrival
  // to its answer being sent.
  Clock::duration answer_wait() const { return answer_wait_; }
  // The byte counts at which each question had arrived.
  const std::vector<std::uint64_t>& questions_at() const { return questions_at_; }
  int fd() const { return fd_; }

 private:
  // Reads one chunk (waiting until `deadline`); false when none came.
  bool ReadSome(Clock::time_point deadline);
  // Occurrences of `text` that end in the latest chunk.
  int CountInLatest(std::string_view text) const;

  int fd_;
  std::string window_;        // the end of the previous chunk, then the latest chunk
  std::size_t carried_ = 0;   // how much of window_ is from before
  std::uint64_t received_ = 0;
  bool keep_ = false;
  std::string kept_;
  Clock::duration answer_wait_{};
  std::vector<std::uint64_t> questions_at_;
};

// What the kernel counts for a running process, all its threads together.
struct ProcessCounters {
  std::uint64_t switches = 0;  // voluntary and involuntary context switches
  std::uint64_t cpu_ns = 0;    // time on a CPU
};
ProcessCounters CountersOf(pid_t pid);
// The time the process has been on a CPU so far, in seconds; readable
// until it is reaped.
double CpuSecondsOf(pid_t pid);
// The process's peak resident memory so far (VmHWM), in bytes.
std::uint64_t PeakRssOf(pid_t pid);
// Waits until the process sleeps (as it does when it has started and waits
// for its caller); false at `deadline` or when it is gone.
bool WaitAsleep(pid_t pid, Clock::time_point deadline);

// Runs `argv` to its end (through measure_run, so that the peak is the
// command's own); its wall time, peak resident memory and wait status.
struct RunResult {
  double seconds = 0;
  std::uint64_t peak_rss = 0;
  int status = -1;
};
RunResult RunToEnd(const std::vector<std::string>& argv);

// Ends the process; the CPU time it used in all, in seconds.
double Kill(pid_t pid);

}  // namespace perf
