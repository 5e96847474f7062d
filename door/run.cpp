#include "door/run.h"

#include <new>
#include <stdexcept>
#include <string>

#include "base/door_error.h"
#include "screen/errortrap.h"

namespace vestibar {

namespace {

// Runs the body; a run-time error goes to the error trap, which ends the
// program in turn (it throws ProgramEnd).
void RunTrapped(Door& door, const std::function<void(Door&)>& body) {
  try {
    body(door);
  } catch (const DoorError& error) {
    ErrorTrap(door, error.err, error.line, CauseOf(error));
  } catch (const std::bad_alloc&) {
    ErrorTrap(door, 7, 0, "out of memory");  // Out of Memory
  } catch (const std::length_error& error) {
    ErrorTrap(door, 14, 0, std::string("a text grew too long: ") + error.what());  // Out of String Space
  } catch (const std::exception& error) {
    ErrorTrap(door, 5, 0, std::string("unexpected error: ") + error.what());  // Illegal Function Call
  }
}

}  // namespace

int RunDoor(Door& door, const std::function<void(Door&)>& body) {
  try {
    RunTrapped(door, body);
  } catch (const ProgramEnd& end) {
    PresentLocal(door);
    return end.exit_code;
  }
  return door.exit_code.value_or(0);
}

}  // namespace vestibar
