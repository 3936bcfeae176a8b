// A picture of what the display showed at one refresh: colour indices and the colour
// table they index, 8 bits a component. Everything that shows or writes a picture
// takes this one type.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;   // width * height colour indices, row by row
    std::vector<std::uint8_t> palette;  // red, green, blue per colour, 0-255

    friend bool operator==(const Picture&, const Picture&) = default;
};

// A 6-bit DAC component as 8 bits, so that 63 becomes 255.
constexpr std::uint8_t Expand6(std::uint8_t c) {
    return static_cast<std::uint8_t>((c << 2) | (c >> 4));
}

// Text mode's character cell as the display shows it: 8 font columns and a ninth.
inline constexpr int text_cell_width = 9;
inline constexpr int text_cell_height = 16;

}  // namespace pc
