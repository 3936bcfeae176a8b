// A DOS-like 8x16 bitmap font for the text mode: one 16-row glyph per character code.
// Each row holds 8 pixels; the display adds a 9th column to every character cell.
#pragma once
#include <array>
#include <cstdint>
namespace pc {
using GlyphRows = std::array<std::uint8_t, 16>;  // row 0 at top; bit 7 is the leftmost pixel
// The 8x16 glyph of a character code (0-255) as the text mode shows it.
const GlyphRows& Glyph(std::uint8_t code);
}  // namespace pc
