// Runs the caller's bytes through an outside terminal emulator and gives
// back the screen it shows, for comparison with our local screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/local_screen.h"

namespace vestibar::testing {

// How the emulator takes the bytes: as an ANSI-BBS terminal or one of the
// xterm family (ESC[2J leaves the cursor where it was), and in CP437 or UTF-8.
struct RenderOptions {
  bool xterm = false;
  bool utf8 = false;
};

// 25 rows of 80 cells as pyte renders `bytes`; nullopt when the emulator
// cannot be run (the reason goes to `why`).
std::optional<std::vector<std::vector<Cell>>> RenderWithPyte(const std::string& bytes,
                                                             std::string* why,
                                                             RenderOptions options = {});

}  // namespace vestibar::testing
