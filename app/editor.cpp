// The entry form: a news entry (subject, text, confirmation, signature) or a
// plain block of text lines, typed on a full screen and put in front of the
// target's old text.
#include "app/editor.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "door/door_error.h"
#include "door/file_display.h"
#include "door/files.h"
#include "door/input.h"
#include "door/vestib.h"
#include "screen/boxit.h"
#include "screen/clearing.h"
#include "screen/display.h"

namespace quillmere {

using namespace vestibar;

namespace {

constexpr int kEntryFileLine = 120;  // where the error log says the entry file failed
constexpr int kSubjectLength = 30;
constexpr int kTextLength = 75;      // a text line and the signature
constexpr long kAnswerSeconds = 60;  // each answer of the form, from its last key
constexpr int kFormCol = 4;          // where every answer of the form starts

const std::string kCrLf = "\r\n";
const std::string kRule(79, '\xCD');  // a double horizontal line
// The frame's vertical bar in the frame's markup colour, standing in for a
// frame cell that a line of the form overwrites.
const std::string kBar = "^\xBA^";

// One pass of the form: what has been typed so far, nothing of an earlier pass.
struct TypedEntry {
  std::string subject;
  std::vector<std::string> lines;
  std::string signature;
};

// Clears the screen and draws the empty form's box between `top` and `bottom`.
void DrawFormBox(Door& door, int top, int bottom) {
  DoorCls(door, 0);
  BoxIt(door, {.top = top, .left = 1, .bottom = bottom, .right = 80, .style = 2, .border_fg = 12,
               .border_bg = 15, .fill_fg = 4, .fill_bg = 15, .fill_char = ' ', .shadow = 1,
               .title = "Edit Screen", .title_fg = 14, .title_bg = 4});
}

// The line above the text that tells how much may be typed; its bars land
// on the box's frame columns 1 and 80.
void ShowTextLimits(Door& door, int row, int max_lines) {
  const std::string text = kBar + " Message Text " + std::to_string(max_lines) +
                           " lines max!  75 characters max each line!                     " + kBar;
  Display(door, text, {.fg = 14, .row = row, .col = 1, .newline = 1, .markup = 1});
}

// How an answer is waited for when its time runs out with nothing typed.
enum class Untouched {
  kEmpty,     // it is an empty answer, as Enter alone gives
  kAskAgain,  // the same question again: an empty answer would throw typed text away
};

// Reads one answer of the form at (row, column 4); row 0 = the current row.
// A pause keeps what was typed: the answer's time counts from its last key,
// and when it runs out the text so far is the answer.
std::string AskForm(Door& door, int max_length, int echo_fg, std::string_view prompt, int row,
                    Untouched untouched = Untouched::kEmpty) {
  for (;;) {
    const InputEnd end =
        DoorInput(door, {.max_length = max_length, .time_limit = kAnswerSeconds, .echo_fg = echo_fg,
                         .echo_bg = 0, .auto_return = 0, .prompt = prompt, .prompt_fg = 14,
                         .prompt_bg = 0, .prompt_row = row, .prompt_col = kFormCol, .echo = 1,
                         .pause_keeps_text = true});
    const bool left_untouched = end == InputEnd::kTimeUp && door.state.InputLine.empty();
    if (!left_untouched || untouched == Untouched::kEmpty) return door.state.InputLine;
  }
}

// Reads up to `max_lines` text lines, line k on row first_row + k. An empty
// line ends the text; false when already the first one was empty. With
// `first_untouched` = kAskAgain (a subject is typed already), a first line
// whose time runs out untouched is asked again instead of leaving the form.
bool ReadTextLines(Door& door, int max_lines, int first_row, Untouched first_untouched,
                   std::vector<std::string>& lines) {
  for (int k = 1; k <= max_lines; ++k) {
    std::string line =
        AskForm(door, kTextLength, 15, "", first_row + k, k == 1 ? first_untouched : Untouched::kEmpty);
    if (line.empty()) return k > 1;
    lines.push_back(std::move(line));
  }
  return true;
}

// True when the confirmation accepts the entry; anything else typed sends
// the sysop back to an empty form. Left untouched, it is asked again: the
// typed entry is never dropped by a pause.
bool Confirmed(Door& door) {
  const std::string answer = AskForm(door, 1, 15, "Everything OK? }(}^Y^/^N^})} ", 17, Untouched::kAskAgain);
  return answer.size() == 1 && std::toupper(static_cast<unsigned char>(answer[0])) == 'Y';
}

// The news entry form, again and again until the sysop confirms it; empty
// when the sysop left it at the subject or the first text line.
std::optional<TypedEntry> TypeNewsEntry(Door& door, int max_lines) {
  for (;;) {
    TypedEntry entry;
    DrawFormBox(door, 2, 20);
    entry.subject = AskForm(door, kSubjectLength, 14, "Subject > ", 4);
    if (entry.subject.empty()) return std::nullopt;

    // The prompt's row becomes the entry's header as it will read.
    ClrSol(door, 4, 79, 0);
    Display(door,
            kBar + " " + DateText(door) + "  " + TimeText(door) +
                "                       Subject: " + entry.subject,
            {.fg = 15, .row = 4, .col = 1, .markup = 1});
    ShowTextLimits(door, 5, max_lines);
    if (!ReadTextLines(door, max_lines, 5, Untouched::kAskAgain, entry.lines)) return std::nullopt;
    if (!Confirmed(door)) continue;

    // Written below the confirmation, which left the cursor on row 18.
    Display(door, " Signature Line - 75 Characters Max!", {.fg = 14, .col = 3, .newline = 1});
    entry.signature = AskForm(door, kTextLength, 15, "", 0);
    return entry;
  }
}

// The plain block form; empty when the sysop left it at the first line.
std::optional<std::vector<std::string>> TypePlainBlock(Door& door, int max_lines) {
  DrawFormBox(door, 1, 22);
  ShowTextLimits(door, 2, max_lines);
  std::vector<std::string> lines;
  if (!ReadTextLines(door, max_lines, 3, Untouched::kEmpty, lines)) return std::nullopt;
  return lines;
}

// Writes the entry file in the current directory. It is not what the join
// reads (that is the entry in memory, so another node's entry file cannot
// slip in), but it stays until the menu's exit choice removes it.
void WriteEntryFile(const std::string& name, const std::string& text) {
  try {
    ReplaceFileAtomically(name, text);
  } catch (DoorError& error) {
    if (error.line == 0) error.line = kEntryFileLine;
    throw;
  }
}

// Appends each line that is not empty, with its line end.
void AppendLines(std::string& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (!line.empty()) out += line + kCrLf;
}

}  // namespace

std::string NewsEntryText(const std::string& date, const std::string& time, const std::string& subject,
                          const std::vector<std::string>& lines, const std::string& signature) {
  std::string out = kCrLf + kRule + kCrLf;
  out += date + "   " + time + std::string(13, ' ') + "Subject: " + subject + kCrLf;
  out += kRule + kCrLf + kCrLf;
  AppendLines(out, lines);
  out += kCrLf;
  if (!signature.empty()) out += signature + kCrLf + kCrLf;
  return out;
}

std::string PlainBlockText(const std::vector<std::string>& lines) {
  std::string out = kCrLf;
  AppendLines(out, lines);
  out += kCrLf;
  return out;
}

void AddEntry(Door& door, const Target& target) {
  std::string text;
  if (target.kind == EntryKind::kNews) {
    const std::optional<TypedEntry> entry = TypeNewsEntry(door, target.max_lines);
    if (!entry) return;
    text = NewsEntryText(DateText(door), TimeText(door), entry->subject, entry->lines, entry->signature);
  } else {
    const std::optional<std::vector<std::string>> lines = TypePlainBlock(door, target.max_lines);
    if (!lines) return;
    text = PlainBlockText(*lines);
  }
  WriteEntryFile(target.entry_file, text);
  PrependEntry(target.file, text);
  ShowFile(door, target.file, 1, 1);
}

}  // namespace quillmere
