#include "door/run.h"

#include <new>
#include <stdexcept>

#include "door/door_error.h"
#include "screen/errortrap.h"

namespace vestibar {

namespace {

// Runs the body; a run-time error goes to the error trap, which ends the
// program in turn (it throws ProgramEnd).
void RunTrapped(Door& door, const std::function<void(Door&)>& body) {
  try {
    body(door);
  } catch (const DoorError& error) {
    ErrorTrap(door, error.err, error.line, error.reason);
  } catch (const std::bad_alloc&) {
    ErrorTrap(door, 7, 0);  // Out of Memory
  } catch (const std::length_error&) {
    ErrorTrap(door, 14, 0);  // Out of String Space
  } catch (const std::out_of_range&) {
    ErrorTrap(door, 5, 0);  // Illegal Function Call
  } catch (const std::exception&) {
    ErrorTrap(door, 5, 0);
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
