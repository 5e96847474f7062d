// quillm --check: a dry run of the door's start-up for the sysop. It reads
// the configuration and the drop file exactly as start-up does, opens no
// line, writes nothing, and tells in plain words what it found.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quillmere {

// `arguments` as the door would get them (the configuration file first).
// Returns 0 when the door would start, 1 when it would fail; the report,
// the cause of a failure among it, goes to `out`.
int CheckConfiguration(const std::vector<std::string>& arguments, std::ostream& out);

}  // namespace quillmere
