// The message band's layout and its glyphs.
#include "common/host/window/message_band.h"

#include <algorithm>

#include "common/pc/text_font.h"

namespace host {

namespace {

constexpr int glyph_width = 8;
constexpr int glyph_height = 16;
// About one font pixel for every 360 rows of the picture, so the text is as tall on
// the screen in any window: 2 in the default 720-row window.
constexpr int rows_per_font_pixel = 360;
// Around the text, in font pixels: above and below it, and before it.
constexpr int band_padding = 4;
constexpr int text_indent = 8;

}  // namespace

MessageBand LayOutMessage(const ScreenRect& picture, std::string_view message) {
    MessageBand layout;
    if (message.empty()) return layout;
    int scale = std::max(1, picture.height / rows_per_font_pixel);
    const auto fits = [&](int k) {
        return std::max(0, (picture.width - 2 * text_indent * k) / (glyph_width * k));
    };
    // A long message is drawn smaller before it is cut.
    while (scale > 1 && static_cast<std::size_t>(fits(scale)) < message.size()) --scale;
    const std::size_t count = std::min(message.size(), static_cast<std::size_t>(fits(scale)));
    const int band_height = (glyph_height + 2 * band_padding) * scale;
    if (count == 0 || band_height > picture.height) return layout;
    layout.scale = scale;
    layout.text = std::string(message.substr(0, count));
    layout.band = {picture.x, picture.y + picture.height - band_height, picture.width, band_height};
    layout.text_x = picture.x + text_indent * scale;
    layout.text_y = layout.band.y + band_padding * scale;
    return layout;
}

std::vector<ScreenRect> TextRects(const MessageBand& band) {
    std::vector<ScreenRect> rects;
    const int k = band.scale;
    for (std::size_t i = 0; i < band.text.size(); ++i) {
        const pc::GlyphRows& glyph = pc::Glyph(static_cast<std::uint8_t>(band.text[i]));
        const int x0 = band.text_x + static_cast<int>(i) * glyph_width * k;
        for (int row = 0; row < glyph_height; ++row) {
            const unsigned bits = glyph[row];
            int column = 0;
            while (column < glyph_width) {
                if ((bits & (0x80u >> column)) == 0) {
                    ++column;
                    continue;
                }
                const int start = column;
                while (column < glyph_width && (bits & (0x80u >> column)) != 0) ++column;
                rects.push_back({x0 + start * k, band.text_y + row * k, (column - start) * k, k});
            }
        }
    }
    return rects;
}

void DrawMessageBand(const MessageBand& band, std::uint32_t band_colour, std::uint32_t text_colour,
                     std::uint32_t* pixels, int width, int height, int pitch) {
    const auto fill = [&](const ScreenRect& r, std::uint32_t colour) {
        const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.width, width);
        const int y0 = std::max(r.y, 0), y1 = std::min(r.y + r.height, height);
        for (int y = y0; y < y1; ++y)
            std::fill(pixels + static_cast<std::size_t>(y) * pitch + x0,
                      pixels + static_cast<std::size_t>(y) * pitch + std::max(x0, x1), colour);
    };
    if (band.text.empty()) return;
    fill(band.band, band_colour);
    for (const ScreenRect& r : TextRects(band)) fill(r, text_colour);
}

}  // namespace host
