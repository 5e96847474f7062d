// The one place where the door's run ends: every run-time error of the door
// and of the application reaches the error trap from here, and every way out
// becomes the program's exit code.
#pragma once

#include <functional>

#include "base/door.h"

namespace vestibar {

// Runs `body` and returns the exit code the door ended with.
int RunDoor(Door& door, const std::function<void(Door&)>& body);

}  // namespace vestibar
