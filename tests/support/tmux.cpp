#include "support/tmux.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace vestibar::testing {

namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Applies one SGR sequence's parameters to the current cell style.
void ApplySgr(const std::string& params, PaneCell& style) {
  std::vector<int> numbers;
  std::stringstream fields(params);
  for (std::string field; std::getline(fields, field, ';');) numbers.push_back(field.empty() ? 0 : std::atoi(field.c_str()));
  if (numbers.empty()) numbers.push_back(0);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const int n = numbers[i];
    if (n == 0) style = PaneCell{};
    else if (n == 1) style.bold = true;
    else if (n == 5) style.blink = true;
    else if (n == 7) style.reverse = true;
    else if (n == 22) style.bold = false;
    else if (n == 25) style.blink = false;
    else if (n == 27) style.reverse = false;
    else if (n >= 30 && n <= 37) style.fg = n - 30;
    else if (n == 39) style.fg = -1;
    else if (n >= 40 && n <= 47) style.bg = n - 40;
    else if (n == 49) style.bg = -1;
    else if (n >= 90 && n <= 97) style.fg = n - 90 + 8;
    else if (n >= 100 && n <= 107) style.bg = n - 100 + 8;
    else if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
      (n == 38 ? style.fg : style.bg) = numbers[i + 2];
      i += 2;
    } else if ((n == 38 || n == 48) && i + 4 < numbers.size() && numbers[i + 1] == 2) {
      (n == 38 ? style.fg : style.bg) = -2;  // a true colour no PC attribute gives
      i += 4;
    }
  }
}

// The next UTF-8 character of `text` from `at` on.
char32_t NextChar(const std::string& text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  int extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  char32_t ch = extra == 0 ? first : first & (0x3F >> extra);
  ++at;
  for (; extra > 0 && at < text.size(); --extra, ++at) ch = (ch << 6) | (byte(at) & 0x3F);
  return ch;
}

}  // namespace

std::vector<std::vector<PaneCell>> ParsePaneCapture(const std::string& captured) {
  std::vector<std::vector<PaneCell>> rows(1);
  PaneCell style;
  for (std::size_t at = 0; at < captured.size();) {
    const char c = captured[at];
    if (c == '\n') {
      rows.emplace_back();
      ++at;
    } else if (c == '\x1b' && at + 1 < captured.size() && captured[at + 1] == '[') {
      std::size_t end = at + 2;
      while (end < captured.size() && !(captured[end] >= 0x40 && captured[end] <= 0x7E)) ++end;
      if (end < captured.size() && captured[end] == 'm') ApplySgr(captured.substr(at + 2, end - at - 2), style);
      at = end + 1;
    } else if (c == '\x1b') {
      at += 2;  // a character set switch: no cell
    } else {
      PaneCell cell = style;
      cell.ch = NextChar(captured, at);
      rows.back().push_back(cell);
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

bool Tmux::Available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

Tmux::Tmux() {
  char dir[] = "/tmp/vestibar-tmux-XXXXXX";
  if (mkdtemp(dir) != nullptr) dir_ = dir;
  // No status line: the whole 80x25 is the pane's.
  WriteFile(dir_ + "/tmux.conf",
            "set -g remain-on-exit on\nset -g status off\nset -g default-size 80x25\n"
            "set -g history-limit 500\nset -g escape-time 0\n");
}

Tmux::~Tmux() {
  Run("kill-server");
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string Tmux::Run(const std::string& arguments) {
  const std::string command =
      "tmux -S " + dir_ + "/socket -f " + dir_ + "/tmux.conf " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

void Tmux::Start(const std::string& name, const std::string& command) {
  // The shell says how the program ended: tmux's own record of it can be
  // missed for a program that ends at once.
  Run("new-session -d -s " + name + " -x 80 -y 25 " + Quote(command + "; echo \"[exit $?]\""));
}

void Tmux::Keys(const std::string& name, const std::vector<std::string>& keys) {
  std::string arguments = "send-keys -t " + name;
  for (const std::string& key : keys) arguments += " " + Quote(key);
  Run(arguments);
}

void Tmux::Type(const std::string& name, const std::string& text) {
  Run("send-keys -l -t " + name + " " + Quote(text));
}

std::string Tmux::Text(const std::string& name, bool with_history) {
  return Run("capture-pane -p -t " + name + (with_history ? " -S -" : ""));
}

std::vector<std::vector<PaneCell>> Tmux::Cells(const std::string& name) {
  return ParsePaneCapture(Run("capture-pane -p -e -N -t " + name));
}

bool Tmux::WaitText(const std::string& name, const std::string& text, std::chrono::milliseconds limit,
                    bool with_history) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Text(name, with_history).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::optional<int> Tmux::WaitExit(const std::string& name, std::chrono::milliseconds limit) {
  static const std::regex kExit(R"(\[exit ([0-9]+)\])");
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::smatch said;
    const std::string text = Text(name, true);
    if (std::regex_search(text, said, kExit)) return std::stoi(said[1]);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int Tmux::Pid(const std::string& name) {
  return std::atoi(Run("display -p -t " + name + " " + Quote("#{pane_pid}")).c_str());
}

}  // namespace vestibar::testing
