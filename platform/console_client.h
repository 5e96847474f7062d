// vestibar-console's side of the doors' sockets: finding the running doors,
// asking each about itself, and connecting to one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/console_protocol.h"

namespace vestibar {

struct RunningDoor {
  std::string name;  // the socket's name between "node" and ".sock": "1", "1-2"
  std::string path;
  ConsoleInfo info;
  bool refused = false;  // it runs, but will not serve this user: no info
};

// Whether `name` can name a door's socket: a node number, or a node number,
// "-" and a number for a second door of the same node.
bool IsDoorName(const std::string& name);

// Connects to the door listening at `path`. The door must run as this user
// or as root, unless this process is root. -1 with the reason in `why`.
int ConnectToDoor(const std::string& path, std::string& why);

// Sends one whole message; false when the door is gone.
bool SendFrame(int fd, ConsoleMessage type, std::string_view body = {});

// What one door says about itself, or none when it does not answer within
// `timeout_ms`; `refused` tells a door that answered only to refuse.
std::optional<ConsoleInfo> AskDoor(const std::string& path, int timeout_ms, bool* refused = nullptr);

// The doors that answer in `dir`, ordered by node, those that refuse this
// user included. A socket nobody answers on (a door that was killed) is
// left out.
std::vector<RunningDoor> ListRunningDoors(const std::string& dir, int timeout_ms = 1000);

// The listing as vestibar-console prints it: a heading, then one line for
// each door. Texts are shown as UTF-8, cut to their columns.
std::string FormatDoorList(const std::vector<RunningDoor>& doors);

// The socket for a door the sysop named. "N-K" is that socket; a plain
// node number is node<N>.sock while a door listens there, else the one
// other door of that node. Several candidates: none, and `others` lists
// them. What the door says about itself is left to the attaching.
std::optional<RunningDoor> FindDoor(const std::string& dir, const std::string& name,
                                    std::vector<RunningDoor>& others);

}  // namespace vestibar
