// The rectangle copies between the three 320 x 200 planes. Offsets are linear, so a
// rectangle that runs past column 319 goes on at the left edge of the next row.
#include <algorithm>
#include <cstring>

#include "common/pc/calls.h"
#include "noughts/game.h"

namespace noughts {

constinit thread_local std::uint8_t* SheetBuffer = nullptr;

void CopyRect(std::uint16_t source_x, std::uint16_t source_y, std::uint16_t width,
              std::uint16_t height, std::uint16_t dest_x, std::uint16_t dest_y,
              const std::uint8_t* source, std::uint8_t* dest) {
    std::uint32_t s = source_x + std::uint32_t{plane_width} * source_y;
    std::uint32_t d = dest_x + std::uint32_t{plane_width} * dest_y;
    for (std::uint16_t row = 0; row < height; ++row) {
        // Nothing is written or read past the end of a plane.
        const std::uint32_t end = std::max(s, d) + width;
        if (std::max(s, d) >= plane_bytes) return;
        const std::uint32_t count = end <= plane_bytes ? width : plane_bytes - std::max(s, d);
        std::memmove(dest + d, source + s, count);
        s += plane_width;
        d += plane_width;
    }
}

void CopyRectToScreen(std::uint16_t source_x, std::uint16_t source_y, std::uint16_t width,
                      std::uint16_t height, std::uint16_t dest_x, std::uint16_t dest_y,
                      const std::uint8_t* source) {
    CopyRect(source_x, source_y, width, height, dest_x, dest_y, source, pc::VideoMemory());
}

}  // namespace noughts
