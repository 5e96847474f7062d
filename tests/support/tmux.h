// A tmux server of the test's own, for running full-screen programs in
// 80x25 panes as a sysop would and reading back what each pane shows,
// colours included (tmux capture-pane -e is the oracle).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vestibar::testing {

// One cell of a pane as tmux shows it. Colours are 0-15 (8-15 bright), or
// -1 for the terminal's default.
struct PaneCell {
  char32_t ch = U' ';
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const PaneCell&) const = default;
};

// The cells of `capture-pane -p -e -N` output, one row a line.
std::vector<std::vector<PaneCell>> ParsePaneCapture(const std::string& captured);

class Tmux {
 public:
  // Whether the tmux program is there.
  static bool Available();

  Tmux();
  ~Tmux();  // ends the server and every program in it
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Runs `command` (through sh) in a new 80x25 session named `name`. A pane
  // whose program ended stays, so that its last words can be read, and says
  // how the program ended (unless the command execs it).
  void Start(const std::string& name, const std::string& command);
  // tmux key names ("Home", "F10", "C-]") or, with Type, literal text.
  void Keys(const std::string& name, const std::vector<std::string>& keys);
  void Type(const std::string& name, const std::string& text);
  // What the pane shows: text lines (UTF-8), or with the lines that scrolled
  // off above them.
  std::string Text(const std::string& name, bool with_history = false);
  std::vector<std::vector<PaneCell>> Cells(const std::string& name);
  // Waits until the pane's text holds `text`; false when it did not in time.
  bool WaitText(const std::string& name, const std::string& text,
                std::chrono::milliseconds limit = std::chrono::seconds(15), bool with_history = false);
  // The exit status of the pane's program once it has ended, waiting for it.
  std::optional<int> WaitExit(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(15));
  // The process id of the pane's first program (the one a command execs).
  int Pid(const std::string& name);

 private:
  std::string Run(const std::string& arguments);
  std::string dir_;  // the server's socket and configuration, removed at the end
};

}  // namespace vestibar::testing
