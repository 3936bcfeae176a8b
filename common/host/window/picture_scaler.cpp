// Nearest-pixel scaling. A target row is made once per source row and copied for
// the rows that repeat it, so the cost is one colour lookup per target pixel of a
// source row plus a memory copy.
#include "common/host/window/picture_scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

ScreenRect Letterbox(int area_width, int area_height) {
    if (area_width <= 0 || area_height <= 0) return {};
    ScreenRect r;
    // Cross-multiplied to compare the shapes without rounding: 1000x600 compares 3000 with 2400,
    // so the height limits and the picture is 800x600. An exact 4:3 area takes the first branch
    // and is filled whole.
    if (static_cast<long>(area_width) * display_aspect_height <= static_cast<long>(area_height) * display_aspect_width) {
        r.width = area_width;
        r.height = static_cast<int>(static_cast<long>(area_width) * display_aspect_height / display_aspect_width);
    } else {
        r.height = area_height;
        r.width = static_cast<int>(static_cast<long>(area_height) * display_aspect_width / display_aspect_height);
    }
    // An odd remainder leaves the right or bottom bar one pixel wider.
    r.x = (area_width - r.width) / 2;
    r.y = (area_height - r.height) / 2;
    return r;
}

namespace {

// The source pixel whose span holds the centre of target pixel i of n.
int NearestSource(int i, int n, int source_n) {
    // The centre is (i + 1/2) * source_n / n, doubled to stay in integers. Two source pixels over
    // five targets give 0, 0, 1, 1, 1. For i below n the result stays below source_n, so it is a
    // valid index.
    return static_cast<int>((static_cast<long>(2 * i + 1) * source_n) / (2L * n));
}

}  // namespace

void PictureScaler::Prepare(int source_width, const ScreenRect& rect) {
    // The column table depends on these two values alone; a new picture of the same width in the
    // same rectangle reuses it.
    if (source_width == source_width_ && rect == rect_) return;
    source_width_ = source_width;
    rect_ = rect;
    source_column_.resize(static_cast<std::size_t>(rect.width));
    for (int x = 0; x < rect.width; ++x) source_column_[x] = NearestSource(x, rect.width, source_width);
}

void PictureScaler::Draw(const Picture& picture, std::span<const std::uint32_t> colours, std::uint32_t black,
                         std::uint32_t* pixels, int width, int height, int pitch) {
    const ScreenRect rect = Letterbox(width, height);
    auto fill = [&](int y0, int y1, int x0, int x1) {
        for (int y = y0; y < y1; ++y) std::fill(pixels + y * pitch + x0, pixels + y * pitch + x1, black);
    };
    // The bars above, below, left and right; those with no extent fill nothing. Each far bar
    // starts where the rectangle ends, so it takes in the odd pixel.
    fill(0, rect.y, 0, width);
    fill(rect.y + rect.height, height, 0, width);
    fill(rect.y, rect.y + rect.height, 0, rect.x);
    fill(rect.y, rect.y + rect.height, rect.x + rect.width, width);
    if (rect.width == 0 || picture.width == 0 || picture.height == 0) return;

    Prepare(picture.width, rect);
    const std::size_t colour_count = colours.size();
    // No source row is -1, so the first target row is always made.
    int made_from = -1;
    const std::uint32_t* made = nullptr;
    for (int y = 0; y < rect.height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(rect.y + y) * pitch + rect.x;
        const int source_row = NearestSource(y, rect.height, picture.height);
        // Source rows never decrease as y grows, so repeats are adjacent and remembering one made
        // row is enough.
        if (source_row == made_from) {
            std::memcpy(row, made, static_cast<std::size_t>(rect.width) * sizeof(std::uint32_t));
            continue;
        }
        const std::uint8_t* source = picture.pixels.data() + static_cast<std::size_t>(source_row) * picture.width;
        for (int x = 0; x < rect.width; ++x) {
            const std::uint8_t index = source[source_column_[x]];
            // A pixel value past the end of the colours is drawn black instead of reading outside
            // the span.
            row[x] = index < colour_count ? colours[index] : black;
        }
        made_from = source_row;
        // This points into the target itself, at a finished row that later rows no longer write
        // to, so no separate row buffer is needed.
        made = row;
    }
}

}  // namespace host
