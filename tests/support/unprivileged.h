// Running a piece of a test as a user who cannot ignore file permissions.
#pragma once

#include <functional>

namespace vestibar::testing {

// Runs `body` in a child process that cannot ignore permissions (root drops
// to nobody first) and returns its exit code; -1 when that was impossible.
// Whatever the body needs to reach must be open to other users.
int RunUnprivileged(const std::function<int()>& body);

}  // namespace vestibar::testing
