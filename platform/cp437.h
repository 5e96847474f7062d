// CP437, the PC's character set, as the Unicode glyphs a modern terminal
// shows: for the local console renderer and keyboard, and for a caller on a
// UTF-8 terminal, whose bytes are converted at the link's edge (the door's
// own texts and files stay CP437).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vestibar {

// The glyph a PC screen shows for a code. Codes 0x01-0x1F and 0x7F are the
// screen glyphs (smileys, arrows, the house), not control codes; 0x00 is a
// blank.
char32_t Cp437ToUnicode(std::uint8_t code);

// CP437 bytes as UTF-8 text, one glyph per byte.
std::string Cp437ToUtf8(std::string_view bytes);

// The CP437 code for a character typed on the local keyboard: ASCII maps to
// itself, any other character to the code whose glyph it is; none when CP437
// has no such glyph.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch);

// One character as UTF-8.
std::string Utf8Encode(char32_t ch);

// A UTF-8 caller's side of the table. There the codes 0x00-0x1F and 0x7F
// are the terminal's controls (CR, LF, BS, BEL, ESC, ...), not the glyphs
// the PC screen draws for them, so they stand for themselves; every other
// code is its glyph. This is the table iconv knows as IBM437.
//
// The UTF-8 bytes that show `code` to a UTF-8 caller.
std::string_view CallerUtf8(std::uint8_t code);
// The code for a character a UTF-8 caller typed; none when CP437 has no such
// character (the glyphs of the control codes included).
std::optional<std::uint8_t> CallerCp437(char32_t ch);

}  // namespace vestibar
