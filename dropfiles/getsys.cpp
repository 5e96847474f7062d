#include "dropfiles/getsys.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "door/text.h"
#include "dropfiles/callinfo.h"
#include "dropfiles/chaintxt.h"
#include "dropfiles/door32.h"
#include "dropfiles/doorsys.h"
#include "dropfiles/dorinfo.h"
#include "dropfiles/gtuser.h"
#include "dropfiles/pcboard.h"
#include "dropfiles/sfdoors.h"
#include "dropfiles/tribbs.h"
#include "dropfiles/userinfo.h"

namespace vestibar {

namespace {

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

DropKind DropKindOfPath(std::string_view path) {
  const std::string upper = Upper(path);
  if (EndsWith(upper, "PCBOARD.SYS")) return kDropPcbSys;
  if (EndsWith(upper, "USERS.SYS")) return kDropUsersSys;
  if (EndsWith(upper, "DOOR.SYS")) return kDropDoorSys;
  if (EndsWith(upper, "DOOR32.SYS")) return kDropDoor32;
  if (EndsWith(upper, "CALLINFO.BBS")) return kDropCallInfo;
  if (EndsWith(upper, "CHAIN.TXT")) return kDropChainTxt;
  const std::string last12 = upper.substr(upper.size() > 12 ? upper.size() - 12 : 0);
  if (last12.find("DORINFO") != std::string::npos) return kDropDorInfo;
  if (EndsWith(upper, "SFDOORS.DAT")) return kDropSfDoors;
  if (EndsWith(upper, "USERINFO.DAT")) return kDropUserInfo;
  if (EndsWith(upper, "GTUSER.BBS")) return kDropGtUser;
  if (EndsWith(upper, "TRIBBS.SYS")) return kDropTribbs;
  return kDropNone;
}

namespace {

// USERINFO.DAT comes with a DOOR.SYS in the same directory, read first.
void ReadUserInfoWithDoorSys(Door& door) {
  DoorState& s = door.state;
  s.DropPathSave = s.DropPath;
  s.DropPath = s.DropPath.substr(0, s.DropPath.size() - 12) + "DOOR.SYS";
  ReadDoorSys(door);
  s.DropPath = s.DropPathSave;
  ReadUserInfo(door);
}

}  // namespace

void ReadDropFile(Door& door) {
  switch (DropKindOfPath(door.state.DropPath)) {
    case kDropPcbSys: ReadPcbSys(door); break;
    case kDropUsersSys: ReadUsersSys(door); break;
    case kDropDoorSys: ReadDoorSys(door); break;
    case kDropCallInfo: ReadCallInfo(door); break;
    case kDropChainTxt: ReadChainTxt(door); break;
    case kDropDorInfo: ReadDorInfo(door); break;
    case kDropSfDoors: ReadSfDoors(door); break;
    case kDropUserInfo: ReadUserInfoWithDoorSys(door); break;
    case kDropGtUser: ReadGtUser(door); break;
    case kDropTribbs: ReadTribbs(door); break;
    case kDropDoor32: ReadDoor32(door); break;
    case kDropNone: break;
  }
}

}  // namespace vestibar
