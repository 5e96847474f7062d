#include "dropfiles/putsys.h"

#include "dropfiles/doorsys.h"

namespace vestibar {

bool WriteDropFile(Door& door) {
  switch (door.state.DropType) {
    case kDropDoorSys:
      WriteDoorSys(door);
      return true;
    case kDropChainTxt:
    case kDropGtUser:
      return true;
    default:
      return false;
  }
}

}  // namespace vestibar
