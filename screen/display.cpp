#include "screen/display.h"

#include <algorithm>
#include <cctype>
#include <charconv>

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

// One SGR sequence as Display sends it: the 10 bytes for a colour pair
// ("\x1b[1;33;40m"), or 20 when a bright colour blinks.
struct Sgr {
  char bytes[20];
  std::size_t size = 10;
  std::string_view view() const { return {bytes, size}; }
};

// The sequence for fg on bg. Blink, when asked, is added for
// `blink_color`: dim colours swap the intensity digit for 5; bright ones
// get a second copy of the sequence with 5 there, so the bold digit
// survives.
Sgr MakeSgr(const Door& door, int fg, int bg, bool blink = false, int blink_color = 0) {
  Sgr sgr;
  std::string_view fore = "[1;37;", back = kBackParts[0];
  if (door.state.Graphics != 0) {
    if (fg >= 0 && fg <= 14) fore = kForeParts[fg];
    if (bg >= 0 && bg <= 7) back = kBackParts[bg];
  }
  sgr.bytes[0] = '\x1b';
  fore.copy(sgr.bytes + 1, fore.size());
  back.copy(sgr.bytes + 7, back.size());
  if (blink) {
    if (blink_color <= 7) {
      sgr.bytes[2] = '5';
    } else {
      std::copy(sgr.bytes, sgr.bytes + 10, sgr.bytes + 10);
      sgr.bytes[12] = '5';
      sgr.size = 20;
    }
  }
  return sgr;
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

bool HasMarkup(std::string_view text) {
  return text.find_first_of("@^|{}~`") != std::string_view::npos;
}

// Puts a reset and `sgr` in place of `count` bytes at `at`.
void ReplaceWithColor(std::string& text, std::size_t at, std::size_t count, const Sgr& sgr) {
  char bytes[24];
  kReset.copy(bytes, kReset.size());
  std::copy(sgr.bytes, sgr.bytes + sgr.size, bytes + kReset.size());
  text.replace(at, count, bytes, kReset.size() + sgr.size);
}

// Turns every markup pair of `colored` into SGR sequences and takes the
// markup characters out of `plain`. Each pair is rewritten where it stands:
// the opener (with its prefix) becomes a reset and the span's colour, the
// closer a reset and the base colour. Scanning goes on just after the
// opener, so that markup inside a span is processed too.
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

    ReplaceWithColor(colored, q, 1, MakeSgr(door, o.fg, o.bg, o.blink != 0, o.fg));
    ReplaceWithColor(colored, p - prefix, prefix + 1, MakeSgr(door, span_color, o.bg, span_blinks, span_color));

    EraseFirst(plain, c);
    EraseFirst(plain, c);
    scan = p + 1;
  }
}

void AppendNumber(std::string& out, int value) {
  if (value >= 0 && value < 100) {  // rows and columns, always
    if (value >= 10) out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
    return;
  }
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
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
  const Sgr sgr = MakeSgr(door, fg, bg);
  return {std::string(sgr.bytes, 7), std::string(sgr.bytes + 7, 3)};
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

  std::string cased;
  if (o.letter_case == 1 || o.letter_case == -1) {
    cased = text;
    ApplyCase(cased, o.letter_case);
    text = cased;
  }
  // The coloured text is the base colour's sequence and `body`; without a
  // markup character in it, both copies are the text itself.
  std::string_view plain = text, body = text;
  std::string plain_text, colored_body;
  if (o.markup != 0 && HasMarkup(text)) {
    plain_text = StripMarkup(text);
    // Room for the sequences that the pairs become, so that the text grows in place.
    colored_body.reserve(text.size() + 64);
    colored_body = text;
    ProcessPairs(door, colored_body, plain_text, o);
    plain = plain_text;
    body = colored_body;
  }

  s.CursorRow = ClampTo(s.CursorRow, 1, LocalScreen::kTextRows);
  s.CursorCol = ClampTo(s.CursorCol, 1, LocalScreen::kCols);
  if (o.centre == 1 && plain.size() < 81) {
    int spare = 80 - static_cast<int>(plain.size());
    s.CursorCol = static_cast<Integer>(spare > 1 ? spare / 2 : 1);
  }

  std::string out;
  if (s.AnsiOk == kOn) {
    out.reserve(body.size() + 48);
    out += "\x1b[";
    AppendNumber(out, s.CursorRow);
    out += ';';
    AppendNumber(out, s.CursorCol);
    out += 'f';
    if (s.Graphics == kOn) {
      out += MakeSgr(door, o.fg, o.bg, o.blink != 0, o.fg).view();
      out += body;
    } else {
      out += plain;
    }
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
