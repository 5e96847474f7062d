#include "dropfiles/dropfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/door_error.h"
#include "door/files.h"
#include "door/text.h"
#include "door/vestib.h"
#include "screen/attributes.h"
#include "screen/errortrap.h"

namespace vestibar {
namespace {

// Where the error log says a text drop file could not be written back (the
// PCBoard record files have 55 to 58).
constexpr int kWriteBackLine = 59;

// Splits drop-file bytes into lines as they arrive, so that a huge file is
// read only as far as the lines wanted. CR LF, CR alone and LF alone each
// end a line (BBSes on Linux write all three); NUL bytes are not there at
// all; bytes past the longest string the door holds are skipped. A DOS
// end-of-file mark (Ctrl-Z) ends the file, as DOS's text reads had it:
// what follows is not the board's.
class LineSplitter {
 public:
  LineSplitter(int max_lines, bool keep_blanks) : max_lines_(max_lines), keep_blanks_(keep_blanks) {}

  // Takes the next bytes; false once every wanted line is complete.
  bool Feed(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\0') continue;
      if (c == '\x1a') {
        at_mark_ = true;
        return false;
      }
      if (after_cr_) {
        after_cr_ = false;
        if (c == '\n') continue;  // the second half of CR LF
      }
      if (c == '\r' || c == '\n') {
        after_cr_ = c == '\r';
        EndLine();
        if (Full()) return false;
      } else {
        started_ = true;
        if (current_.size() < kMaxLineBytes) current_ += c;
      }
    }
    return !Full() && !at_mark_;
  }

  // The lines read; an unfinished last line counts, a final line end does
  // not start another.
  std::vector<std::string> Finish() {
    if (started_ && !Full()) EndLine();
    return std::move(lines_);
  }

 private:
  bool Full() const { return static_cast<int>(lines_.size()) >= max_lines_; }

  void EndLine() {
    lines_.push_back(keep_blanks_ ? std::move(current_) : StripSpaces(std::move(current_)));
    current_.clear();
    started_ = false;
  }

  int max_lines_;
  bool keep_blanks_;
  std::vector<std::string> lines_;
  std::string current_;
  bool started_ = false;   // a byte of the current line has been seen
  bool after_cr_ = false;  // the last byte ended a line with CR
  bool at_mark_ = false;   // Ctrl-Z seen: nothing after it is read
};

// The parts of the number at the start of a text, as BASIC's VAL reads it.
struct NumberParts {
  bool found = false;  // at least one digit
  bool negative = false;
  std::string_view whole;     // digits before the point
  std::string_view fraction;  // digits after it
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

NumberParts ScanNumber(std::string_view text) {
  NumberParts parts;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) parts.negative = text[i++] == '-';
  std::size_t start = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  parts.whole = text.substr(start, i - start);
  if (i < text.size() && text[i] == '.') {
    start = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    parts.fraction = text.substr(start, i - start);
  }
  parts.found = !parts.whole.empty() || !parts.fraction.empty();
  return parts;
}

// Rounds to a whole number, an exact half to the even neighbour, whatever
// rounding mode the floating-point unit is in.
double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  double floor = std::floor(value);
  double rest = value - floor;
  if (rest > 0.5) return floor + 1;
  if (rest < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// A value rounded and held inside the range of the field type T.
template <typename T>
T RoundInto(double value) {
  if (std::isnan(value)) return 0;
  double rounded = RoundHalfEven(value);
  if (rounded <= static_cast<double>(std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  if (rounded >= static_cast<double>(std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  return static_cast<T>(rounded);
}

// Adds one to a string of decimal digits.
void IncrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

void WaitSecondsOrKey(Door& door, int seconds) {
  // One wait on the keyboard for the whole span: a key or a signal ends it
  // early, and anything else that wakes it only costs a look.
  PresentLocal(door);
  const long long end = door.clock->SteadyMs() + seconds * 1000LL;
  for (long long left = end - door.clock->SteadyMs(); left > 0; left = end - door.clock->SteadyMs()) {
    if (EndSignalled(door)) return;
    if (door.keyboard && !door.keyboard->ReadKey().empty()) return;
    const std::array<int, 1> keyboard = {door.keyboard ? door.keyboard->WaitFd() : -1};
    door.clock->Idle(keyboard, static_cast<int>(left));
  }
}

const std::string& DropLines::Line(int number) const {
  static const std::string kEmpty;
  if (number < 1 || number > Count()) return kEmpty;
  return lines_[static_cast<std::size_t>(number - 1)];
}

void CheckDropFile(Door& door, const std::string& path, int line) {
  if (FileExists(path) != 0) return;
  const int err = path.empty() ? ENOENT : errno;
  LocalScreen& screen = door.screen;
  screen.ClearWindow();
  if (door.console) door.console->Beep();
  screen.SetAttr(PackAttr(12, 0));
  screen.MoveCursor(19, 20);
  screen.Write("Error reading System File!!");
  WaitSecondsOrKey(door, 4);
  ErrorTrap(door, kErrFileNotFound, line, "cannot open the drop file " + path + ": " + std::strerror(err));
}

DropLines ReadDropLines(Door& door, const std::string& path, int max_lines, int check_line,
                        bool keep_blanks) {
  std::string found = FindIgnoringCase(path);
  // O_NONBLOCK only keeps a FIFO from hanging the open; it is refused below.
  int fd = found.empty() ? -1 : open(found.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // A file that cannot be opened gets the missing drop file's screen.
    CheckDropFile(door, found, check_line);
    throw SystemError(err, check_line, "cannot open " + found);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A device or pipe may never end; a drop file is always a plain file.
    close(fd);
    // A folder by the drop file's name counts as no drop file.
    if (S_ISDIR(st.st_mode)) CheckDropFile(door, found, check_line);
    throw DoorError(kErrPathFileAccess, check_line, found + " is not a file");
  }

  LineSplitter splitter(max_lines, keep_blanks);
  // A drop file is a few hundred bytes: a buffer of its size (and at most
  // 64 KB a read) keeps start-up from clearing and faulting in pages it
  // never uses.
  std::string buffer(static_cast<std::size_t>(std::clamp<off_t>(st.st_size + 1, 512, 64 * 1024)), '\0');
  bool more = max_lines > 0;
  while (more) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      throw SystemError(err, check_line, "cannot read " + found);
    }
    if (n == 0) break;
    more = splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  close(fd);
  return DropLines(splitter.Finish());
}

void WriteDropLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) {
    content += line;
    content += "\r\n";
  }
  try {
    try {
      ReplaceFileAtomically(path, content);
    } catch (const DoorError& error) {
      // A board that lets the door write its drop file but not the folder
      // it lies in: written over in place, as doors always did.
      if (error.err != kErrPermissionDenied || access(path.c_str(), W_OK) != 0) throw;
      OverwriteFileInPlace(path, content);
    }
  } catch (DoorError& error) {
    if (error.line == 0) error.line = kWriteBackLine;
    throw;
  }
}

double ParseNumber(std::string_view text) {
  NumberParts parts = ScanNumber(text);
  if (!parts.found) return 0;
  std::string digits(parts.whole.empty() ? "0" : parts.whole);
  if (!parts.fraction.empty()) digits += "." + std::string(parts.fraction);
  double value = 0;
  // from_chars, unlike strtod, ignores the locale's decimal point.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    bool large = parts.whole.find_first_not_of('0') != std::string_view::npos;
    value = large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return parts.negative ? -value : value;
}

Integer ToInteger(double value) { return RoundInto<Integer>(value); }

Long ToLong(double value) { return RoundInto<Long>(value); }

std::string Decimal(long long value) { return std::to_string(value); }

std::string WholeNumberText(std::string_view text) {
  NumberParts parts = ScanNumber(text);
  std::string::size_type first = parts.whole.find_first_not_of('0');
  std::string digits(first == std::string_view::npos ? "0" : parts.whole.substr(first));
  if (!parts.fraction.empty()) {
    char first_fraction = parts.fraction.front();
    bool beyond_half = parts.fraction.find_first_not_of('0', 1) != std::string_view::npos;
    bool odd = (digits.back() - '0') % 2 == 1;
    if (first_fraction > '5' || (first_fraction == '5' && (beyond_half || odd)))
      IncrementDigits(digits);
  }
  if (digits == "0" || !parts.negative) return digits;
  return "-" + digits;
}

Integer MinuteOfText(std::string_view hh_mm) {
  return ToInteger(ParseNumber(Mid(hh_mm, 0, 2)) * 60 + ParseNumber(Mid(hh_mm, 3, 2)));
}

}  // namespace vestibar
