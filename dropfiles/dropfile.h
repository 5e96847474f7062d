// Rules shared by every drop-file reader and writer: the existence check,
// reading and writing line files, and numbers as drop files write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/door.h"

namespace vestibar {

// The lines of a drop file, numbered from 1; lines past the end are empty.
class DropLines {
 public:
  DropLines() = default;
  explicit DropLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  const std::string& Line(int number) const;
  int Count() const { return static_cast<int>(lines_.size()); }

 private:
  std::vector<std::string> lines_;
};

// Waits up to `seconds` whole seconds, ending early when the sysop presses
// a key or the door is told to end, so that a message on the local screen
// can be read.
void WaitSecondsOrKey(Door& door, int seconds);
// Ends the door through the error trap (53, `line`) after "Error reading
// System File!!" when `path` cannot be opened for reading.
void CheckDropFile(Door& door, const std::string& path, int line);
// Reads up to `max_lines` lines of `path` after CheckDropFile. CR LF, CR
// alone and LF alone each end a line; NUL bytes are dropped; lines are
// stripped of leading and trailing blanks unless `keep_blanks`.
DropLines ReadDropLines(Door& door, const std::string& path, int max_lines, int check_line,
                        bool keep_blanks = false);
// Writes the lines, each followed by CR LF, replacing `path` atomically.
void WriteDropLines(const std::string& path, const std::vector<std::string>& lines);

// The number at the start of a text: blanks skipped, optional sign, digits
// with an optional fraction; no number gives 0 ("COM2:" gives 0, "2:" 2).
double ParseNumber(std::string_view text);
// Rounded to the nearest whole number, halves to the even neighbour, and
// held inside the field's range.
Integer ToInteger(double value);
Long ToLong(double value);
// A number in decimal without a leading blank.
std::string Decimal(long long value);
// The whole number that ParseNumber(text) rounds to (halves to the even
// neighbour), in decimal, exactly, however many digits it has: what a writer
// puts back for a number too large for its field.
std::string WholeNumberText(std::string_view text);

// The longest string the door holds; longer drop-file lines are cut.
inline constexpr std::size_t kMaxLineBytes = 32767;

// Minutes after midnight of an HH:MM text: the first two characters times
// 60 plus characters 4 and 5.
Integer MinuteOfText(std::string_view hh_mm);

// Rounds and clamps a parsed number into the field type T.
template <typename T>
T ToField(double value) {
  if constexpr (sizeof(T) == sizeof(Integer)) return ToInteger(value);
  else return ToLong(value);
}

// Reads a number line into its field. A number the field cannot hold is
// kept in the door's memo under the file's kind and line, so that the
// writer can give the BBS its own number back instead of the clamped one.
template <typename T>
void ReadNumberLine(Door& door, DropKind kind, const DropLines& lines, int line, T DoorState::*field) {
  const std::string& text = lines.Line(line);
  const T value = ToField<T>(ParseNumber(text));
  door.state.*field = value;
  const std::string exact = WholeNumberText(text);
  if (exact != Decimal(value)) door.oversized_numbers[{kind, line}] = exact;
  else door.oversized_numbers.erase({kind, line});
}

// The text of a number line: the memo of an oversized number while the
// field still holds what the reader clamped it to, else the field.
template <typename T>
std::string NumberLineText(const Door& door, DropKind kind, int line, T DoorState::*field) {
  const T value = door.state.*field;
  const auto memo = door.oversized_numbers.find({kind, line});
  if (memo != door.oversized_numbers.end() && ToField<T>(ParseNumber(memo->second)) == value)
    return memo->second;
  return Decimal(value);
}

}  // namespace vestibar
