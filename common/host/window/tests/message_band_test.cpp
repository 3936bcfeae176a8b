// The message over the picture: where its band goes and the glyphs drawn on it.
#include "common/host/window/message_band.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pc/text_font.h"

namespace host {
namespace {

TEST(MessageBand, AcrossTheBottomOfThePictureAtAScaleForItsSize) {
    struct Case {
        ScreenRect picture;
        std::string message;
        int scale;
        std::size_t shown;  // characters
    };
    const std::string long_message(200, 'x');
    const Case cases[] = {
        {{0, 0, 640, 480}, "screenshot saved", 1, 16},
        {{0, 0, 960, 720}, "screenshot saved", 2, 16},
        {{200, 0, 1200, 900}, "screenshot saved", 2, 16},
        {{0, 60, 1440, 1080}, "screenshot saved", 3, 16},
        // Too long for scale 2 at 960: drawn at 1, and cut where even that ends.
        {{0, 0, 960, 720}, std::string(70, 'y'), 1, 70},
        {{0, 0, 960, 720}, long_message, 1, (960 - 16) / 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width) + ": " + c.message.substr(0, 20));
        const MessageBand band = LayOutMessage(c.picture, c.message);
        EXPECT_EQ(band.scale, c.scale);
        EXPECT_EQ(band.text, c.message.substr(0, c.shown));
        EXPECT_EQ(band.band.x, c.picture.x);
        EXPECT_EQ(band.band.width, c.picture.width);
        EXPECT_EQ(band.band.y + band.band.height, c.picture.y + c.picture.height);
        EXPECT_EQ(band.band.height, 24 * c.scale);
        // Every lit pixel of the text lies on the band.
        for (const ScreenRect& r : TextRects(band)) {
            ASSERT_GE(r.x, band.band.x);
            ASSERT_LE(r.x + r.width, band.band.x + band.band.width);
            ASSERT_GE(r.y, band.band.y);
            ASSERT_LE(r.y + r.height, band.band.y + band.band.height);
        }
    }
    EXPECT_TRUE(LayOutMessage({0, 0, 960, 720}, "").text.empty());
    EXPECT_TRUE(LayOutMessage({0, 0, 20, 15}, "too small").text.empty());
}

// The band in the pixels, the text in the PC's own glyphs enlarged by whole pixels,
// and nothing drawn outside the band.
TEST(MessageBand, DrawsThePcsGlyphsOnTheBandOnly) {
    constexpr int width = 660, height = 500, pitch = 670;
    constexpr std::uint32_t untouched = 0x11223344u, band_colour = 0x181818u,
                            text_colour = 0xE8E8E8u;
    const ScreenRect picture{10, 10, 640, 480};
    const MessageBand band = LayOutMessage(picture, "Ab");
    ASSERT_EQ(band.scale, 1);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(pitch) * height, untouched);
    DrawMessageBand(band, band_colour, text_colour, pixels.data(), width, height, pitch);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < pitch; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * pitch + x];
            const bool on_band = x >= band.band.x && x < band.band.x + band.band.width &&
                                 y >= band.band.y && y < band.band.y + band.band.height;
            if (!on_band) {
                ASSERT_EQ(p, untouched) << x << "," << y;
                continue;
            }
            // The glyph cell of the pixel, if any, says whether it is lit.
            const int gx = x - band.text_x, gy = y - band.text_y;
            bool lit = false;
            if (gx >= 0 && gx < 16 && gy >= 0 && gy < 16) {
                const pc::GlyphRows& glyph = pc::Glyph(static_cast<std::uint8_t>("Ab"[gx / 8]));
                lit = (glyph[gy] & (0x80u >> (gx % 8))) != 0;
            }
            ASSERT_EQ(p, lit ? text_colour : band_colour) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace host
