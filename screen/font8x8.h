// The 8x8 character font that BigLetters draws banner text with; our own
// drawing, standing in for the PC's ROM table.
//
// One entry per character code 0-127, eight bytes each: byte 0 is the top
// pixel row, and in each byte the most significant bit is the leftmost pixel.
// Glyphs leave the rightmost column and the bottom row clear (bar descenders
// and a few full-cell symbols), so that glyphs set side by side stay apart.
// Codes 128-255 have no glyph.
#pragma once

#include <array>
#include <cstdint>

namespace vestibar {

extern const std::array<std::array<std::uint8_t, 8>, 128> kFont8x8;

}  // namespace vestibar
