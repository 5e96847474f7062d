// Line input: the door's polling loop. Every prompt and line typed by the
// caller or at the sysop's keyboard is read here; while waiting it also runs
// the time watch, the carrier check, the status refresh and the sysop keys.
#pragma once

#include <string_view>

#include "base/door.h"

namespace vestibar {

// Arguments of DoorInput in the door's order.
struct InputOptions {
  int max_length = 0;   // over all wrapped lines; 0 or less = no limit
  long time_limit = 0;  // seconds to finish the line; 0 = none; negative = its absolute value
  int echo_fg = 0;
  int echo_bg = 0;
  int auto_return = 0;  // 1 = finish as soon as the line is full
  std::string_view prompt;  // shown first, with colour markup
  int prompt_fg = 0;
  int prompt_bg = 0;
  int prompt_row = 0;   // 0 = where the cursor is
  int prompt_col = 0;
  int echo = 1;         // 1 = typed characters are shown on both sides
  // The time limit counts from the last key of this entry (from the prompt
  // until one comes), and when it runs out what was typed so far is the
  // entry, finished as Enter finishes it, instead of "-1": a pause never
  // costs typed text.
  bool pause_keeps_text = false;
};

// How an entry ended.
enum class InputEnd {
  kEntered,      // Enter, a full entry with auto-return, an arrow word
  kTimeUp,       // its time limit ran out
  kInterrupted,  // the sysop's Esc in a chat, or a carrier lost that the application watches
};

// Reads one line into door.state.InputLine: the text typed, "-1" when the
// time limit ran out (unless the pause keeps the text), "UP"/"DOWN"/"LEFT"/
// "RIGHT" for arrow keys when the application asked for them, ESC when the
// sysop ends a chat. The keyboard time-out counts from the last key of the
// caller or the sysop, never from the prompt.
InputEnd DoorInput(Door& door, const InputOptions& options);
// A key text as a number: first byte + 256 * second byte (an extended key is
// NUL + scan code). Also stored in LastKeyCode.
Integer KeyCode(Door& door, std::string_view key);

}  // namespace vestibar
