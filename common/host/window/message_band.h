// A one-line message over the picture: light text in the PC's own 8x16 font, enlarged
// by whole pixels, on a dark band across the bottom of the picture. Drawn by the
// window over what it shows, never into the picture itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/scale/picture_scaler.h"

namespace host {

struct MessageBand {
    ScreenRect band;
    // Each font pixel is this many pixels square.
    int scale = 1;
    int text_x = 0, text_y = 0;
    // The characters that fit across the band.
    std::string text;
};

// Where a message goes over a picture drawn in `picture`; an empty band for an empty
// message or a picture too small for one character.
MessageBand LayOutMessage(const ScreenRect& picture, std::string_view message);

// The lit pixels of the band's text as rectangles, one for each run of lit font pixels
// in a glyph row.
std::vector<ScreenRect> TextRects(const MessageBand& band);

// Draws the band and its text into 32-bit pixels (`pitch` pixels per row).
void DrawMessageBand(const MessageBand& band, std::uint32_t band_colour, std::uint32_t text_colour,
                     std::uint32_t* pixels, int width, int height, int pitch);

}  // namespace host
