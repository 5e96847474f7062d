#include "support/pyte_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vestibar::testing {

PyteTerminal::PyteTerminal(const std::string& charset) {
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    const std::string script = std::string(QUILLM_SOURCE_DIR) + "/tests/support/pyte_terminal.py";
    execl("/usr/bin/python3", "python3", script.c_str(), charset.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  to_terminal_ = in[1];
  from_terminal_ = out[0];
  fcntl(from_terminal_, F_SETFL, fcntl(from_terminal_, F_GETFL) | O_NONBLOCK);
  if (pid_ < 0) {
    close(to_terminal_);
    close(from_terminal_);
    to_terminal_ = from_terminal_ = -1;
  }
}

PyteTerminal::~PyteTerminal() {
  if (to_terminal_ >= 0) close(to_terminal_);
  if (from_terminal_ >= 0) close(from_terminal_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

void PyteTerminal::Show(std::string_view bytes) {
  while (!bytes.empty() && to_terminal_ >= 0) {
    const ssize_t put = write(to_terminal_, bytes.data(), bytes.size());
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::string PyteTerminal::TakeAnswers() {
  std::string answers;
  char buffer[256];
  for (;;) {
    const ssize_t got = from_terminal_ >= 0 ? read(from_terminal_, buffer, sizeof buffer) : -1;
    if (got <= 0) return answers;
    answers.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace vestibar::testing
