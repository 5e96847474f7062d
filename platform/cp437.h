// CP437, the PC's character set, as the Unicode glyphs a modern terminal
// shows. Only the local console renderer and keyboard use this: bytes to and
// from the caller stay CP437.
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

}  // namespace vestibar
