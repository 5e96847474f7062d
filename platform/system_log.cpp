#include "platform/system_log.h"

#include <syslog.h>

namespace vestibar {

void SystemLogError(const std::string& text) {
  // Neither LOG_PERROR nor LOG_CONS: both could put the line on a screen
  // that is the caller's.
  openlog(kSystemLogIdent, LOG_PID, LOG_USER);
  syslog(LOG_ERR, "%s", text.c_str());
  closelog();
}

}  // namespace vestibar
