// A caller's terminal that answers the door's cursor position questions
// from its own screen (pyte, fed as UTF-8 or as CP437), for end-to-end
// tests of what the door finds out about the caller's terminal.
#pragma once

#include <string>
#include <string_view>

namespace vestibar::testing {

class PyteTerminal {
 public:
  // `charset` is "utf8" or "cp437". Started() tells whether it runs.
  explicit PyteTerminal(const std::string& charset);
  ~PyteTerminal();
  PyteTerminal(const PyteTerminal&) = delete;
  PyteTerminal& operator=(const PyteTerminal&) = delete;

  bool Started() const { return pid_ > 0; }
  // Shows the terminal what the door sent.
  void Show(std::string_view bytes);
  // What the terminal has answered since the last call; never waits.
  std::string TakeAnswers();

 private:
  int pid_ = -1;
  int to_terminal_ = -1;
  int from_terminal_ = -1;
};

}  // namespace vestibar::testing
