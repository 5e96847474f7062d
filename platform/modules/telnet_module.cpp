// The module quillm-telnet.so: the telnet filter, with libtelnet.
#include <memory>

#include "platform/telnet_link.h"

// Takes `inner` over; the filter comes back owned by the caller.
extern "C" __attribute__((visibility("default"))) vestibar::SerialLink* vestibar_wrap_telnet(
    vestibar::SerialLink* inner, const vestibar::TelnetLimits* limits) {
  return vestibar::WrapTelnet(std::unique_ptr<vestibar::SerialLink>(inner), *limits).release();
}
