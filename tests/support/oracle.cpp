#include "support/oracle.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace vestibar::testing {

std::optional<std::vector<std::vector<Cell>>> RenderWithPyte(const std::string& bytes,
                                                             std::string* why,
                                                             RenderOptions options) {
  char path[] = "/tmp/quillm-oracle-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    *why = "cannot create a temporary file";
    return std::nullopt;
  }
  close(fd);
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string command = std::string("/usr/bin/python3 ") + QUILLM_SOURCE_DIR +
                              "/tests/support/ansi_oracle.py " + path +
                              (options.xterm ? " --xterm" : "") + (options.utf8 ? " --utf8" : "") + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  std::remove(path);
  if (status != 0) {
    *why = "pyte renderer failed: " + output;
    return std::nullopt;
  }

  std::vector<std::vector<Cell>> rows;
  std::size_t at = 0;
  while (rows.size() < 25 && at + 320 <= output.size()) {
    std::vector<Cell> row;
    for (int col = 0; col < 80; ++col, at += 4) {
      auto hex = [&](std::size_t i) {
        return static_cast<std::uint8_t>(std::stoi(output.substr(i, 2), nullptr, 16));
      };
      row.push_back(Cell{hex(at), hex(at + 2)});
    }
    rows.push_back(std::move(row));
    ++at;  // line end
  }
  if (rows.size() != 25) {
    *why = "unexpected renderer output: " + output.substr(0, 200);
    return std::nullopt;
  }
  return rows;
}

}  // namespace vestibar::testing
