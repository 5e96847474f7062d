#include "dropfiles/getsys.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "dropfiles/doorsys.h"

namespace vestibar {

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

DropKind DropKindOfPath(std::string_view path) {
  const std::string upper = Upper(path);
  if (EndsWith(upper, "PCBOARD.SYS")) return kDropPcbSys;
  if (EndsWith(upper, "USERS.SYS")) return kDropUsersSys;
  if (EndsWith(upper, "DOOR.SYS")) return kDropDoorSys;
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

bool ReadDropFile(Door& door) {
  switch (DropKindOfPath(door.state.DropPath)) {
    case kDropDoorSys:
      ReadDoorSys(door);
      return true;
    default:
      return false;  // the other kinds' readers are not built yet
  }
}

}  // namespace vestibar
