// The picture at 4:3 in the window: where it goes and how its pixels are enlarged.
#include "common/host/window/picture_scaler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace host {
namespace {

TEST(Letterbox, CentresTheLargest4By3Rectangle) {
    struct Case {
        int width, height;
        ScreenRect expected;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},      // exactly 4:3
        {1280, 1024, {0, 32, 1280, 960}},  // taller: bars above and below
        {1600, 900, {200, 0, 1200, 900}},  // wider: bars left and right
        {641, 480, {0, 0, 640, 480}},      // an odd column left over goes to the right
        {0, 0, {0, 0, 0, 0}},
        {-5, 100, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(Letterbox(c.width, c.height), c.expected);
    }
}

constexpr std::uint32_t black = 0xFF000000u;

// Draws `picture` into a width x height area and returns it as one letter per
// pixel: '.' for black, 'a' + index for the picture's colour `index`.
std::vector<std::string> DrawAsText(const Picture& picture, int width, int height) {
    std::vector<std::uint32_t> colours;
    for (std::uint32_t i = 0; i < 26; ++i) colours.push_back(0x100u + i);
    const int pitch = width + 3;  // rows wider than the area must not be drawn past
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(pitch) * height, 0xDEADBEEFu);
    PictureScaler scaler;
    scaler.Draw(picture, colours, black, pixels.data(), width, height, pitch);
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < pitch; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * pitch + x];
            row += p == black ? '.' : p == 0xDEADBEEFu ? '#' : static_cast<char>('a' + (p - 0x100u));
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(PictureScaler, EnlargesToTheNearestPixelWithBlackBars) {
    Picture picture{4, 2, {0, 1, 2, 3, 4, 5, 6, 7}, {}};
    // 16x9 holds a 12x9 picture: every source pixel 3 columns wide, the rows split 4 and 5.
    const std::vector<std::string> expected = {
        "..aaabbbcccddd..###", "..aaabbbcccddd..###", "..aaabbbcccddd..###", "..aaabbbcccddd..###",
        "..eeefffggghhh..###", "..eeefffggghhh..###", "..eeefffggghhh..###", "..eeefffggghhh..###",
        "..eeefffggghhh..###",
    };
    EXPECT_EQ(DrawAsText(picture, 16, 9), expected);
}

TEST(PictureScaler, AnIndexWithoutAColourIsBlack) {
    Picture picture{2, 1, {1, 200}, {}};
    EXPECT_EQ(DrawAsText(picture, 4, 3), (std::vector<std::string>{"bb..###", "bb..###", "bb..###"}));
}

// Every pixel of the 320x200 screen is shown, and pixels of one row (column) of the
// picture all get the same height (width), give or take one target pixel.
TEST(PictureScaler, KeepsEveryPixelAndEvenSizes) {
    struct Case {
        int source_width, source_height, width, height;
    };
    for (const Case& c : {Case{320, 200, 960, 720}, Case{320, 200, 1200, 900}, Case{720, 400, 960, 720},
                          Case{320, 200, 640, 480}, Case{720, 400, 800, 600}}) {
        SCOPED_TRACE(std::to_string(c.source_width) + " in " + std::to_string(c.width));
        Picture picture{c.source_width, c.source_height, {}, {}};
        // A colour per column in one picture and per row in another.
        std::vector<std::uint32_t> colours(256);
        for (std::uint32_t i = 0; i < 256; ++i) colours[i] = i;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.width) * c.height);
        PictureScaler scaler;
        for (bool by_column : {true, false}) {
            const int n = by_column ? c.source_width : c.source_height;
            picture.pixels.resize(static_cast<std::size_t>(c.source_width) * c.source_height);
            for (int y = 0; y < c.source_height; ++y)
                for (int x = 0; x < c.source_width; ++x)
                    picture.pixels[static_cast<std::size_t>(y) * c.source_width + x] =
                        static_cast<std::uint8_t>((by_column ? x : y) % 251);
            scaler.Draw(picture, colours, 255, pixels.data(), c.width, c.height, c.width);
            const ScreenRect rect = Letterbox(c.width, c.height);
            const int span = by_column ? rect.width : rect.height;
            std::map<int, int> run_lengths;
            int source = 0, run = 0;
            for (int i = 0; i < span; ++i) {
                const int x = by_column ? rect.x + i : rect.x + rect.width / 2;
                const int y = by_column ? rect.y + rect.height / 2 : rect.y + i;
                const std::uint32_t p = pixels[static_cast<std::size_t>(y) * c.width + x];
                if (p != static_cast<std::uint32_t>(source % 251)) {
                    ASSERT_EQ(p, static_cast<std::uint32_t>((source + 1) % 251)) << "a line skipped at " << i;
                    ++run_lengths[run];
                    ++source;
                    run = 0;
                }
                ++run;
            }
            ++run_lengths[run];
            EXPECT_EQ(source, n - 1) << "lines missing";
            EXPECT_LE(run_lengths.size(), 2u);
            EXPECT_LE(run_lengths.rbegin()->first - run_lengths.begin()->first, 1);
        }
    }
}

}  // namespace
}  // namespace host
