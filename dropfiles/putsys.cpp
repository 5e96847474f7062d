#include "dropfiles/putsys.h"

#include "dropfiles/callinfo.h"
#include "dropfiles/doorsys.h"
#include "dropfiles/dorinfo.h"
#include "dropfiles/pcboard.h"
#include "dropfiles/sfdoors.h"
#include "dropfiles/tribbs.h"
#include "dropfiles/userinfo.h"

namespace vestibar {

bool WriteDropFile(Door& door) {
  switch (door.state.DropType) {
    case kDropPcbSys: WritePcbSys(door); return true;
    case kDropUsersSys: WriteUsersSys(door); return true;
    case kDropDoorSys: WriteDoorSys(door); return true;
    case kDropCallInfo: WriteCallInfo(door); return true;
    case kDropChainTxt: return true;
    case kDropDorInfo: WriteDorInfo(door); return true;
    case kDropSfDoors: WriteSfDoors(door); return true;
    case kDropUserInfo: WriteUserInfo(door); return true;
    case kDropGtUser: return true;
    case kDropDoor32: return true;
    case kDropTribbs: WriteTribbs(door); return true;
    default: return false;
  }
}

}  // namespace vestibar
