// The system's log (syslog), where a sysop finds why a door ended when no
// one watched its screen. Never stderr: under inetd and many BBSes that is
// the caller's line.
#pragma once

#include <string>

namespace vestibar {

inline constexpr const char* kSystemLogIdent = "quillm";

// Logs one line at error priority under the ident "quillm" with the
// process id. A system without a log daemon loses the line silently.
void SystemLogError(const std::string& text);

}  // namespace vestibar
