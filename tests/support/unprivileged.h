// Running a piece of a test as a user who cannot ignore file permissions.
#pragma once

#include <functional>
#include <string>

namespace vestibar::testing {

// Runs `body` in a child process that cannot ignore permissions (root drops
// to nobody first) and returns its exit code; -1 when that was impossible.
// Whatever the body needs to reach must be open to other users.
int RunUnprivileged(const std::function<int()>& body);

// A copy of `program` that another user can run wherever the tree was built
// (a checkout inside a folder of mode 0700 is closed to them): made once per
// test process in a folder of its own under the temporary directory.
std::string ProgramOthersCanRun(const std::string& program);

}  // namespace vestibar::testing
