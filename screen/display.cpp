#include "screen/display.h"

#include <algorithm>
#include <cctype>

namespace vestibar {

namespace {

constexpr std::string_view kReset = "\x1b[0m";

// Foreground halves of the SGR sequence, indexed by PC colour 0-14;
// every other value is bright white.
constexpr std::string_view kForeParts[15] = {
    "[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;", "[0;33;", "[0;37;",
    "[1;30;", "[1;34;", "[1;32;", "[1;36;", "[1;31;", "[1;35;", "[1;33;"};
// Background halves, indexed by PC colour 0-7; every other value is black.
constexpr std::string_view kBackParts[8] = {"40m", "44m", "42m", "46m",
                                            "41m", "45m", "43m", "47m"};

bool IsPrefix(char c) { return c == '*' || c == '%'; }
bool IsPrefixPair(char a, char b) { return (a == '%' && b == '*') || (a == '*' && b == '%'); }

// Adds blink to a text that starts with the 10-byte sequence for `color`:
// dim colours swap the intensity digit for 5; bright ones get a second copy
// of the sequence with 5 there, so the bold digit survives.
void BlinkMark(std::string& text, int color) {
  if (text.size() < 10) return;
  if (color <= 7) {
    text[2] = '5';
  } else {
    text.insert(0, text.substr(0, 10));
    text[12] = '5';
  }
}

void ApplyCase(std::string& text, int letter_case) {
  if (letter_case == 1) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else if (letter_case == -1) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
}

void EraseFirst(std::string& text, char c) {
  if (auto at = text.find(c); at != std::string::npos) text.erase(at, 1);
}

// Turns every markup pair of `colored` into SGR sequences and takes the
// markup characters out of `plain`.
void ProcessPairs(const Door& door, std::string& colored, std::string& plain,
                  const DisplayOptions& o) {
  std::size_t scan = 0;
  while (door.state.RawNextOutput == 0) {
    std::size_t p = std::string::npos, q = std::string::npos;
    for (std::size_t i = scan; i < colored.size(); ++i) {
      if (MarkupColor(colored[i]) == 0) continue;
      if (auto partner = colored.find(colored[i], i + 1); partner != std::string::npos) {
        p = i;
        q = partner;
        break;
      }
    }
    if (p == std::string::npos) return;

    const char c = colored[p];
    int span_color = MarkupColor(c);
    bool span_blinks = false;
    std::size_t prefix = 0;
    if (p >= 2 && IsPrefixPair(colored[p - 2], colored[p - 1])) {
      prefix = 2;
      span_color -= 8;
      span_blinks = true;
    } else if (p >= 1 && colored[p - 1] == '*') {
      prefix = 1;
      span_color -= 8;
    } else if (p >= 1 && colored[p - 1] == '%') {
      prefix = 1;
      span_blinks = true;
    }

    std::string head = colored.substr(0, p - prefix);
    std::string span = AnsiColor(door, span_color, o.bg).Sequence() + colored.substr(p + 1, q - p - 1);
    std::string rest = AnsiColor(door, o.fg, o.bg).Sequence() + colored.substr(q + 1);
    if (o.blink != 0) BlinkMark(rest, o.fg);
    if (span_blinks) BlinkMark(span, span_color);
    colored = head;
    colored += kReset;
    colored += span;
    colored += kReset;
    colored += rest;

    EraseFirst(plain, c);
    EraseFirst(plain, c);
    scan = p + 1;
  }
}

Integer ClampTo(int value, int low, int high) {
  return static_cast<Integer>(std::clamp(value, low, high));
}

}  // namespace

int MarkupColor(char c) {
  switch (c) {
    case '@': return 11;
    case '^': return 12;
    case '|': return 13;
    case '{': return 14;
    case '}': return 15;
    case '~': return 9;
    case '`': return 10;
    default: return 0;
  }
}

AnsiColorParts AnsiColor(const Door& door, int fg, int bg) {
  if (door.state.Graphics == 0) return {"\x1b[1;37;", "40m"};
  AnsiColorParts parts;
  parts.fore = "\x1b";
  parts.fore += (fg >= 0 && fg <= 14) ? kForeParts[fg] : std::string_view("[1;37;");
  parts.back = (bg >= 0 && bg <= 7) ? kBackParts[bg] : kBackParts[0];
  return parts;
}

std::string StripMarkup(std::string_view text) {
  std::string plain(text);
  const std::size_t length_at_start = plain.size();
  for (std::size_t i = 0; i < length_at_start; ++i) {
    if (i + 3 <= plain.size() && IsPrefixPair(plain[i], plain[i + 1]) && MarkupColor(plain[i + 2]))
      plain.erase(i, 3);
    if (i + 2 <= plain.size() && IsPrefix(plain[i]) && MarkupColor(plain[i + 1]))
      plain.erase(i, 2);
  }
  return plain;
}

void Display(Door& door, std::string_view text, const DisplayOptions& o) {
  DoorState& s = door.state;
  if (o.row != 0) s.CursorRow = ClampTo(o.row, -32768, 32767);
  if (o.col != 0) s.CursorCol = ClampTo(o.col, -32768, 32767);

  std::string plain(text);
  ApplyCase(plain, o.letter_case);
  std::string colored = AnsiColor(door, o.fg, o.bg).Sequence() + plain;
  if (o.blink != 0) BlinkMark(colored, o.fg);
  if (o.markup != 0) {
    plain = StripMarkup(plain);
    ProcessPairs(door, colored, plain, o);
  }

  s.CursorRow = ClampTo(s.CursorRow, 1, LocalScreen::kTextRows);
  s.CursorCol = ClampTo(s.CursorCol, 1, LocalScreen::kCols);
  if (o.centre == 1 && plain.size() < 81) {
    int spare = 80 - static_cast<int>(plain.size());
    s.CursorCol = static_cast<Integer>(spare > 1 ? spare / 2 : 1);
  }

  std::string out;
  if (s.AnsiOk == kOn) {
    out.reserve(colored.size() + 16);
    out += "\x1b[";
    out += std::to_string(s.CursorRow);
    out += ';';
    out += std::to_string(s.CursorCol);
    out += 'f';
    out += (s.Graphics == kOn) ? colored : plain;
    out += kReset;
  } else {
    out = plain;
  }

  if (s.DisplayOn == kOn) {
    door.screen.MoveCursor(s.CursorRow, s.CursorCol);
    door.screen.Write(out);
  }
  if (s.Local == 0) {
    if (o.beep != 0) out += '\a';
    SendToCaller(door, out);
  }

  s.CursorCol = ClampTo(s.CursorCol + static_cast<int>(std::min<std::size_t>(plain.size(), 80)), 1, 80);
  if (o.newline != 0) NewLines(door, 1);
  // The sysop's text colour for plain local writes. After ANSI output the
  // closing ESC[0m has already set the console's colour, exactly as the
  // caller's terminal has it; changing it here would make a following dim
  // blinking span (ESC[5;3xm keeps bold) bright on the sysop's side only.
  if (s.AnsiOk != kOn) door.screen.SetAttr(0x0F);
  s.RawNextOutput = 0;
}

void NewLines(Door& door, int count) {
  DoorState& s = door.state;
  for (int i = 0; i < count; ++i) {
    if (s.Local == 0) SendToCaller(door, "\r\n");
    if (s.DisplayOn == kOn) door.screen.Write("\r\n");
    s.CursorRow = ClampTo(s.CursorRow + 1, -32768, 32767);
    if (s.CursorRow > LocalScreen::kTextRows) {
      // Below the text area: the caller gets one more line end, except
      // after a lone Enter; the door's row stays on the last text row.
      if (s.InputLine != "\r" && s.Local == 0) SendToCaller(door, "\r\n");
      s.CursorRow = LocalScreen::kTextRows;
    }
  }
  if (count >= 1) s.CursorCol = 1;
}

}  // namespace vestibar
