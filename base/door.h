// One door: the state record together with every seam it talks through.
// Production code builds one in main(); each test builds a fresh one with
// fakes, so no test can leak state into another.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/door_state.h"
#include "base/line_file.h"
#include "base/local_screen.h"
#include "base/serial_link.h"
#include "base/shell.h"

namespace vestibar {

// How long a wait for a lock that another process holds lasts before the
// door gives up.
inline constexpr std::chrono::seconds kLockWaitLimit{30};

struct Door {
  DoorState state;
  LocalScreen screen;                 // the sysop's 80x25 screen, the truth for ScrSave
  std::unique_ptr<SerialLink> link;   // the caller's line; null while none is open
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Console> console;   // shows `screen`
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Shell> shell;       // the sysop's F5 shell; null without a terminal for it
  bool carrier_event_armed = false;   // set once start-up has opened the line
  bool node_known = false;            // start-up has read the drop file: the node is known
  std::vector<std::string> arguments; // the command line as given, one word each
  // The configuration file, open from start-up to exit; like every DOS text
  // file it may end in Ctrl-Z.
  LineFile config{LineFile::kMaxLine, true};
  std::optional<int> exit_code;       // chosen with SetExitCode; the program ends with it
  int pending_error = 0;              // an error recorded while the door went on
  int pending_error_line = 0;
  // The caller's line as start-up chose it: a link setting ("stdio", "fd:N",
  // a device path; empty for the drop file's port), whether the telnet filter
  // goes over it, and whether it was named outright (by VESTIBAR_LINK or the
  // drop file) rather than derived from the port number.
  struct LinkChoice {
    std::string setting;
    bool telnet = false;
    bool named = false;
  } link_choice;
  // Makes the caller's line (as link_choice says) when start-up needs one;
  // tests put a fake straight into `link` instead.
  std::function<std::unique_ptr<SerialLink>(int com_port)> make_link;
  // Numbers of the drop files that did not fit their field, by file kind
  // and line, as read: the field holds the nearest value it can, and the
  // writer puts the original back when the door has not changed the field.
  std::map<std::pair<int, int>, std::string> oversized_numbers;
  std::string top_ten_list;  // list path TopTen last read from its pointer file
  // Scratch files of the application that must not outlive the run:
  // DoorExit removes each one that is there, whichever way the door ends.
  std::vector<std::string> remove_at_exit;
  // Where the words of a failure go besides VESTIB.ERR: the system's log
  // (syslog). Null where nobody reads one.
  std::function<void(const std::string& cause)> system_log;
  // True once the process was told to end (SIGHUP, SIGTERM): every wait
  // of the door stops early for it, and the door leaves through its exit.
  // Null where nothing can tell (most tests).
  std::function<bool()> end_signalled;
  // Why the door ended on a failure, in words; empty while it has not.
  std::string failure;
  // A dry run (quillm --check): start-up reads everything as it always
  // does, but opens no line and writes no log; `failure` says what would
  // have ended the door.
  bool check_only = false;
  // Set once start-up is over and the application's screens begin; until
  // then a caller whose door fails is told that it could not start.
  bool started = false;
  // kLockWaitLimit for the waits of this door; tests make it short.
  std::chrono::milliseconds lock_wait_limit = kLockWaitLimit;
  int door_sys_lines = 0;    // lines DOOR.SYS had when read; as many go back
  // Output for the caller held back while a CallerGather is open, sent in
  // one piece by FlushCaller; empty whenever the door waits.
  std::string caller_gathered;
  int caller_gather_depth = 0;

  Door(std::unique_ptr<Clock> clock_seam, std::unique_ptr<Console> console_seam,
       std::unique_ptr<Keyboard> keyboard_seam)
      : clock(std::move(clock_seam)),
        console(std::move(console_seam)),
        keyboard(std::move(keyboard_seam)) {}
};

// The most output a CallerGather holds before it sends what it has.
inline constexpr std::size_t kCallerGatherLimit = 64 * 1024;

// Sends what a CallerGather holds. Everything that waits (for the caller,
// a key, time, a shell) or closes the line calls it first, so that nothing
// the caller should see stays behind while the door waits.
inline void FlushCaller(Door& door) {
  if (door.caller_gathered.empty()) return;
  if (door.link) door.link->LinkSend(door.caller_gathered);
  door.caller_gathered.clear();
}

// Sends bytes to the caller when a line is open; a local door has none.
// Inside a CallerGather they are held and go with the gather's next send.
inline void SendToCaller(Door& door, std::string_view bytes) {
  if (!door.link) return;
  if (door.caller_gather_depth == 0) {
    door.link->LinkSend(bytes);
    return;
  }
  if (door.caller_gathered.size() + bytes.size() > kCallerGatherLimit) {
    FlushCaller(door);
    if (bytes.size() >= kCallerGatherLimit) {
      door.link->LinkSend(bytes);
      return;
    }
  }
  door.caller_gathered.append(bytes);
}

// While one lives, the door's output to the caller is gathered into few
// large sends instead of one per line or piece; it sends the rest when it
// ends. Gathers nest: the outermost one's end sends.
class CallerGather {
 public:
  explicit CallerGather(Door& door) : door_(door) { ++door_.caller_gather_depth; }
  ~CallerGather() {
    if (--door_.caller_gather_depth == 0) FlushCaller(door_);
  }
  CallerGather(const CallerGather&) = delete;
  CallerGather& operator=(const CallerGather&) = delete;

 private:
  Door& door_;
};

// Takes the carrier-loss event at a polling point: true once, when the line
// start-up armed has lost its caller since the last look.
inline bool TakeCarrierEvent(Door& door) {
  if (!door.carrier_event_armed || !door.link || !door.link->CarrierEventRaised()) return false;
  door.link->ClearCarrierEvent();
  return true;
}

// True once the door has been told to end by a signal.
inline bool EndSignalled(const Door& door) { return door.end_signalled && door.end_signalled(); }

// Brings the sysop's terminal up to date with the local screen, and the
// caller with what a gather holds: the door calls it before it waits.
inline void PresentLocal(Door& door) {
  FlushCaller(door);
  if (door.console) door.console->Present(door.screen);
}

// The same before a wait in which nothing else runs.
inline void PresentLocalBeforeWait(Door& door) {
  FlushCaller(door);
  if (door.console) door.console->PresentBeforeWait(door.screen);
}

}  // namespace vestibar
