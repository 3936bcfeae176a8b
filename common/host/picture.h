// A picture of what the display showed at one refresh, as the host writes and shows
// it: colour indices with a colour table of 8-bit components.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {
class Pc;
}

namespace host {

inline constexpr int text_cell_width = 9;
inline constexpr int text_cell_height = 16;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;   // width * height colour indices
    std::vector<std::uint8_t> palette;  // red, green, blue per colour, 0-255
};

// 6-bit DAC component to 8 bits, so that 63 becomes 255.
constexpr std::uint8_t Expand6(std::uint8_t c) {
    return static_cast<std::uint8_t>((c << 2) | (c >> 4));
}

// Graphics modes give 320x200 with the DAC's 256 colours; text mode gives 720x400 in
// 9x16 cells with the 16 text colours, the cursor drawn when `cursor_on`.
void TakePicture(const pc::Pc& pc, bool cursor_on, Picture& out);
// The text cursor blinks at 16 refreshes on, 16 off.
constexpr bool CursorOn(std::uint64_t refresh) {
    return (refresh / 16) % 2 == 0;
}

}  // namespace host
