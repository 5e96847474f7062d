/*
 * Starts programs on one end of a socket pair that stands in for the caller's line, reads what
 * they send while answering their cursor-position questions, and samples /proc for context
 * switches, CPU time and peak memory. Spawn hands back the caller's end, which CallerEnd wraps.
 * Every CallerEnd wait goes through ReadSome, which keeps a short window of recent bytes so that
 * text split across two reads is still found. Kill both ends and reaps a child. RunToEnd instead
 * measures through the MEASURE_RUN helper.
 */
#include "perf/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace perf {

namespace {

// Bytes of earlier reads kept in the window, so that a match straddling two reads is still seen.
constexpr std::size_t kCarry = 256;  // longer than any text looked for

// The cap makes poll give up after at most a second. A read that finds a second of silence
// therefore fails as if its deadline had passed. A deadline already gone gives 0, and poll returns
// at once.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

// Adds up a number field of /proc/PID/task/*/FILE over the process's threads.
template <typename Parse>
std::uint64_t SumOverThreads(pid_t pid, const char* file, Parse parse) {
  // Lines the parser does not recognise add 0. A process that is gone sums to 0, and a thread that
  // exits mid-scan is skipped.
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return 0;
  std::uint64_t sum = 0;
  while (const dirent* entry = readdir(dir)) {
    // Skips "." and "..".
    if (entry->d_name[0] == '.') continue;
    std::FILE* in = std::fopen((tasks + "/" + entry->d_name + "/" + file).c_str(), "r");
    if (!in) continue;
    char line[256];
    while (std::fgets(line, sizeof line, in)) sum += parse(line);
    std::fclose(in);
  }
  closedir(dir);
  return sum;
}

}  // namespace

// The drain thread reads the master without pause, so a door writing to this console never blocks
// on a full pty buffer.
DrainedPty::DrainedPty() {
  winsize size{25, 80, 0, 0};
  char name[256] = {0};
  if (openpty(&master_, &slave_, name, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  path_ = name;
  drain_ = std::thread([this] {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      received_ += static_cast<std::uint64_t>(n);
    }
  });
}

DrainedPty::~DrainedPty() {
  close(slave_);  // the last slave gone, the master's read ends with EIO
  drain_.join();
  close(master_);
}

// The child's descriptors 0, 1 and 2 are /dev/null, and the line end is then copied onto each
// number in line_fds. Because the pair is close-on-exec, only those copies reach the child. SETSID
// puts the child in a session of its own.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir,
            const std::map<std::string, std::string>& env, int& caller_fd, std::vector<int> line_fds) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  for (int fd : line_fds) posix_spawn_file_actions_adddup2(&actions, pair[1], fd);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn takes non-const char pointers, so argv is copied into strings whose data can be
  // handed over.
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn does no PATH search, so argv[0] must be a path.
  const int err = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent drops its copy of the child's end, so that reads on the caller's end see EOF once
  // the child is gone.
  close(pair[1]);
  if (err != 0) {
    close(pair[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(err));
  }
  caller_fd = pair[0];
  return pid;
}

CallerEnd::~CallerEnd() {
  if (fd_ >= 0) close(fd_);
}

void CallerEnd::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Returns false on a timeout, EOF or a read error. The window is trimmed to its last kCarry bytes
// before the new ones are appended, and carried_ marks where the new ones begin.
bool CallerEnd::ReadSome(Clock::time_point deadline) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, MillisecondsUntil(deadline)) <= 0) return false;
  char buffer[1 << 16];
  const ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n <= 0) return false;
  const auto arrived = Clock::now();
  if (window_.size() > kCarry) window_.erase(0, window_.size() - kCarry);
  carried_ = window_.size();
  window_.append(buffer, static_cast<std::size_t>(n));
  received_ += static_cast<std::uint64_t>(n);
  if (keep_) kept_.append(buffer, static_cast<std::size_t>(n));

  // The door asks where the cursor is: once after the ANSI probe, and once
  // after printing a UTF-8 "é" when it measures the character set; a CP437
  // terminal shows that as two characters.
  constexpr std::string_view kQuestion = "\x1b[6n";
  // The search starts 3 bytes into the carried part because the question is 4 bytes long. A
  // question split across reads is then caught once, and one lying wholly in earlier bytes is not
  // answered again. For example, with carried_ = 256 the search starts at 253.
  for (std::size_t at = window_.find(kQuestion, carried_ >= 3 ? carried_ - 3 : 0); at != std::string::npos;
       at = window_.find(kQuestion, at + 1)) {
    // The question right after the two bytes of "é" gets column 3, reporting two characters drawn
    // from column 1. Any other question gets column 1.
    const bool measuring = at >= 2 && window_.compare(at - 2, 2, "\xC3\xA9") == 0;
    // Records the stream offset just past the question. With a 300-byte window and the question at
    // 290, the 6 bytes after it give received_ - 6.
    questions_at_.push_back(received_ - (window_.size() - at - kQuestion.size()));
    Send(measuring ? "\x1b[5;3R" : "\x1b[5;1R");
    // The time from the bytes' arrival to each answer, which StartOnce takes off the wall time.
    answer_wait_ += Clock::now() - arrived;
  }
  return true;
}

int CallerEnd::CountInLatest(std::string_view text) const {
  int n = 0;
  // Counts only matches that end inside the new bytes. With carried_ = 256 and a 10-byte text, the
  // search starts at 247.
  const std::size_t from = carried_ + 1 >= text.size() ? carried_ + 1 - text.size() : 0;
  for (std::size_t at = window_.find(text, from); at != std::string::npos; at = window_.find(text, at + 1)) ++n;
  return n;
}

bool CallerEnd::WaitFor(std::string_view text, Clock::time_point deadline, int count) {
  int seen = 0;
  while (seen < count) {
    if (!ReadSome(deadline)) return false;
    seen += CountInLatest(text);
  }
  return true;
}

bool CallerEnd::WaitForBytes(std::uint64_t total, Clock::time_point deadline) {
  while (received_ < total)
    if (!ReadSome(deadline)) return false;
  return true;
}

// Returns once a read has waited `quiet` with nothing arriving, or once the deadline passes. The
// bytes read meanwhile are still kept.
void CallerEnd::WaitForQuiet(std::chrono::milliseconds quiet, Clock::time_point deadline) {
  while (Clock::now() < deadline && ReadSome(std::min(deadline, Clock::now() + quiet))) {
  }
}

// Each prompt in the newest bytes is answered with one key, before the end text in the same read
// is checked. Returns the number of answers, or -1 when a read fails.
long CallerEnd::AnswerUntil(std::string_view prompt, std::string_view key, std::string_view end,
                            Clock::time_point deadline) {
  long answered = 0;
  for (;;) {
    if (!ReadSome(deadline)) return -1;
    for (int n = CountInLatest(prompt); n > 0; --n, ++answered) Send(key);
    if (CountInLatest(end) > 0) return answered;
  }
}

ProcessCounters CountersOf(pid_t pid) {
  ProcessCounters c;
  // Voluntary and involuntary switches are added together for each thread.
  c.switches = SumOverThreads(pid, "status", [](const char* line) -> std::uint64_t {
    unsigned long long n = 0;
    if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &n) == 1) return n;
    if (std::sscanf(line, "nonvoluntary_ctxt_switches: %llu", &n) == 1) return n;
    return 0;
  });
  // The first field of schedstat is the thread's time on the CPU in nanoseconds.
  c.cpu_ns = SumOverThreads(pid, "schedstat", [](const char* line) -> std::uint64_t {
    unsigned long long ns = 0;
    return std::sscanf(line, "%llu", &ns) == 1 ? ns : 0;
  });
  return c;
}

// Reads the process's own schedstat line, giving NAN once the process is gone.
double CpuSecondsOf(pid_t pid) {
  std::FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
  if (!in) return NAN;
  unsigned long long ns = 0;
  const bool read = std::fscanf(in, "%llu", &ns) == 1;
  std::fclose(in);
  return read ? static_cast<double>(ns) / 1e9 : NAN;
}

// VmHWM is given in kB and is returned in bytes, or 0 if the file cannot be read.
std::uint64_t PeakRssOf(pid_t pid) {
  std::FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!in) return 0;
  char line[256];
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, in))
    if (std::sscanf(line, "VmHWM: %llu kB", &kb) == 1) break;
  std::fclose(in);
  return kb * 1024;
}

// Polls once a millisecond until the process is sleeping. A zombie, or a process that has
// vanished, gives false.
bool WaitAsleep(pid_t pid, Clock::time_point deadline) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  while (Clock::now() < deadline) {
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (!in) return false;
    char line[512] = {0};
    const bool read = std::fgets(line, sizeof line, in) != nullptr;
    std::fclose(in);
    const char* name_end = std::strrchr(line, ')');  // the state follows the name, which may hold anything
    if (!read || !name_end || name_end[2] == 'Z') return false;
    if (name_end[2] == 'S') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

RunResult RunToEnd(const std::vector<std::string>& argv) {
  std::string command = MEASURE_RUN;
  for (const std::string& arg : argv) command += " '" + arg + "'";  // the figures' own paths: no quotes in them
  std::FILE* out = popen(command.c_str(), "r");
  if (!out) throw std::runtime_error("cannot start " + argv[0]);
  RunResult result;
  long kb = 0;
  // measure_run prints the seconds, the peak memory in kB and the wait status.
  const bool read = std::fscanf(out, "%lf %ld %d", &result.seconds, &kb, &result.status) == 3;
  pclose(out);
  if (!read) throw std::runtime_error("cannot measure " + argv[0]);
  result.peak_rss = static_cast<std::uint64_t>(kb) * 1024;
  return result;
}

// Reaps the killed child and returns its user plus system CPU seconds. A pid that is not positive
// is skipped, so neither 0 nor -1 ever signals a group.
double Kill(pid_t pid) {
  if (pid <= 0) return 0;
  kill(pid, SIGKILL);
  rusage usage{};
  wait4(pid, nullptr, 0, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace perf
