#include "door/link_open.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/door_clock.h"
#include "door/exit.h"
#include "door/timewatch.h"
#include "screen/clearing.h"
#include "screen/display.h"
#include "screen/errortrap.h"
#include "screen/statusline.h"

namespace vestibar {

namespace {

// The FOSSIL driver did not answer: the door cannot talk to the caller.
[[noreturn]] void FossilMissing(Door& door) {
  const int err = errno;  // from the failed open, when there was one
  const std::string& setting = door.link_choice.setting;
  std::string cause = "FOSSIL mode (/FD): the caller's line " +
                      (setting.empty() ? "COM" + std::to_string(door.state.ComPort) : setting) +
                      " cannot be opened";
  if (err != 0) cause += std::string(": ") + std::strerror(err);
  LogFailure(door, cause);
  DoorCls(door, 0);
  Display(door, "Fossil driver not initialized!",
          {.fg = 12, .blink = 1, .row = 10, .newline = 1, .centre = 1});
  WaitSeconds(door, 5);
  DoorExit(door, "Y");
}

}  // namespace

bool OpenCallerLink(Door& door) {
  DoorState& s = door.state;
  const bool fossil = s.FossilMode == 1;
  errno = 0;
  if (!door.link && door.make_link) door.link = door.make_link(s.ComPort);
  if (!door.link) {
    // No line to open at all: a FOSSIL driver would not have answered.
    if (!fossil) return false;
    s.FossilStatus = 0;
    FossilMissing(door);
  }

  // Speed 0 keeps whatever line settings the BBS left; flow 3 is XON/XOFF
  // plus RTS/CTS.
  const LinkParams params{.com_port = s.ComPort, .data_bits = 0, .parity = 0, .speed = 0,
                          .flow = 3, .fossil = fossil};
  int word = fossil ? s.FossilStatus : s.IrqNumber;
  const bool opened = door.link->LinkOpen(params, word);
  if (fossil) {
    s.FossilStatus = static_cast<Integer>(word);
    if (s.FossilStatus != kFossilSignature) FossilMissing(door);
  }
  if (!opened) return false;

  // A caller's XOFF may hold a send as long as the caller has time left; then
  // the send lets go, and the next check of the time ends the call.
  door.link->SetHoldWatch([&door] {
    UpdateTimeFields(door);
    return door.state.TimeLeft >= kMinutesLeftToStay;
  });
  // A loss the link saw before it was closed belonged to the old line; the
  // door looks at this one's carrier afresh.
  door.link->ClearCarrierEvent();
  door.carrier_event_armed = true;
  return true;
}

}  // namespace vestibar
