// The entry form: a news entry (subject, text, confirmation, signature) or a
// plain block of text lines, typed on a full screen and put in front of the
// target's old text.
#include "app/editor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/history.h"
#include "base/door_clock.h"
#include "base/door_error.h"
#include "base/log_file.h"
#include "door/file_display.h"
#include "door/file_lock.h"
#include "door/files.h"
#include "door/input.h"
#include "door/prompts.h"
#include "screen/boxit.h"
#include "screen/clearing.h"
#include "screen/display.h"
#include "screen/errortrap.h"

namespace quillmere {

using namespace vestibar;

namespace {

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
// slip in), and the door removes it at exit; a working folder that cannot
// take it therefore costs one line in VESTIB.ERR. Whatever was planted at
// its name is replaced, never written through.
void WriteEntryFile(Door& door, const std::string& name, const std::string& text) {
  try {
    ReplaceWorkingFile(name, text);
  } catch (const DoorError& error) {
    AppendErrorLog(door.state.DoorName + ": entry file not written (" + CauseOf(error) + ") ON " + DateText(door) +
                   " AT " + TimeText(door) + "\r\n");
  }
}

// Writes all of `text` to `fd`, going on after short writes; the reason
// when it cannot, else empty.
std::string WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return fsync(fd) == 0 ? std::string() : std::strerror(errno);
}

// Keeps an entry that could not be added in a new file of its own in the
// working folder, named after the entry file and the moment
// (news-19930315-102233.txt, then -2, -3 ... when taken). Not the entry
// file itself: every exit removes that, and nodes may share the folder.
// The name, or empty with `why` set.
std::string KeepEntry(Door& door, const Target& target, const std::string& text, std::string& why) {
  const std::string date = DateText(door);
  std::string time = TimeText(door);
  std::erase(time, ':');
  const std::string entry_file = target.entry_file;
  const std::string base = entry_file.substr(0, entry_file.find('.')) + "-" + date.substr(6, 4) +
                           date.substr(0, 2) + date.substr(3, 2) + "-" + time;
  for (int n = 1; n < 100; ++n) {
    const std::string name = base + (n > 1 ? "-" + std::to_string(n) : "") + ".txt";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      why = std::strerror(errno);
      return {};
    }
    why = WriteAll(fd, text);
    if (close(fd) != 0 && why.empty()) why = std::strerror(errno);
    if (why.empty()) return name;
    unlink(name.c_str());  // a part of the entry would only mislead
    return {};
  }
  why = "every name for it is taken";
  return {};
}

// The name as the sysop finds it from anywhere: the working folder in front.
std::string FullName(const std::string& name) {
  char dir[PATH_MAX];
  return getcwd(dir, sizeof dir) ? std::string(dir) + "/" + name : name;
}

// Keeps the text of an add that could not be written (KeepEntry) and says
// so in VESTIB.ERR. The full name of the file that keeps it, or empty with
// `why_not_kept` set.
std::string KeepAndLog(Door& door, const Target& target, const std::string& text, const std::string& reason,
                       std::string& why_not_kept) {
  const std::string file = BoardFileName(target.file);
  std::string kept = KeepEntry(door, target, text, why_not_kept);
  if (!kept.empty()) kept = FullName(kept);
  AppendErrorLog(door.state.DoorName + ": entry not added to " + file + " (" + reason + "); " +
                 (kept.empty() ? "not kept (" + why_not_kept + ")" : "kept in " + kept) + " ON " +
                 DateText(door) + " AT " + TimeText(door) + "\r\n");
  return kept;
}

// An add that could not be written: the sysop learns which file and why and
// where the typed text is now.
void TellEntryNotAdded(Door& door, const Target& target, const std::string& reason, const std::string& kept,
                       const std::string& why_not_kept) {
  DoorCls(door, 0);
  Display(door, "Your entry could not be added to ", {.fg = 12, .row = 9, .col = 5});
  Display(door, BoardFileName(target.file), {.fg = 15});
  Display(door, reason, {.fg = 14, .row = 11, .col = 5});
  if (!kept.empty()) {
    Display(door, "Your text is kept in ", {.fg = 10, .row = 13, .col = 5});
    Display(door, kept, {.fg = 15});
  } else {
    Display(door, "Your text could not be kept either: " + why_not_kept, {.fg = 12, .row = 13, .col = 5});
  }
  PressEnter(door);
}

// Shown below the form while another node holds the file.
void TellWaiting(Door& door, const Target& target) {
  Display(door, "Waiting for another node to finish with " + BoardFileName(target.file) + " ...",
          {.fg = 14, .row = 23, .col = kFormCol});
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
  if (SaveEntry(door, target, text)) ShowFile(door, target.file, 1, 1);
}

bool SaveEntry(Door& door, const Target& target, const std::string& text) {
  WriteEntryFile(door, target.entry_file, text);
  std::string reason;
  bool stopped = false;
  try {
    const JoinSizes sizes =
        PrependEntry(target.file, text, CallerLockWatch(door, [&door, &target] { TellWaiting(door, target); }));
    LogHistory(door, "add", BoardFileName(target.file), sizes.before, sizes.after);
    return true;
  } catch (const LockWaitStopped& error) {
    reason = CauseOf(error);
    stopped = true;
  } catch (const DoorError& error) {
    reason = CauseOf(error);
  }
  std::string why_not_kept;
  const std::string kept = KeepAndLog(door, target, text, reason, why_not_kept);
  // The caller left (or the time ran out) while another node held the file:
  // the text is safe, and the door ends the way it always does then.
  if (stopped) EndWhenCallerGone(door);
  TellEntryNotAdded(door, target, reason, kept, why_not_kept);
  return false;
}

}  // namespace quillmere
