// Runs the caller's bytes through an outside terminal emulator and gives
// back the screen it shows, for comparison with our local screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screen/local_screen.h"

namespace vestibar::testing {

// 25 rows of 80 cells as pyte renders `bytes`; nullopt when the emulator
// cannot be run (the reason goes to `why`).
std::optional<std::vector<std::vector<Cell>>> RenderWithPyte(const std::string& bytes,
                                                             std::string* why);

}  // namespace vestibar::testing
