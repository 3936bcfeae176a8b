// The picture at 4:3 in the window and the video frames: where it goes and how its pixels
// are enlarged.
#include "common/host/scale/picture_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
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
std::vector<std::string> DrawAsText(const pc::Picture& picture, int width, int height) {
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
            row += p == black         ? '.'
                   : p == 0xDEADBEEFu ? '#'
                                      : static_cast<char>('a' + (p - 0x100u));
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(PictureScaler, EnlargesToTheNearestPixelWithBlackBars) {
    pc::Picture picture{4, 2, {0, 1, 2, 3, 4, 5, 6, 7}, {}};
    // 16x9 holds a 12x9 picture: every source pixel 3 columns wide, the rows split 4 and 5.
    const std::vector<std::string> expected = {
        "..aaabbbcccddd..###", "..aaabbbcccddd..###", "..aaabbbcccddd..###",
        "..aaabbbcccddd..###", "..eeefffggghhh..###", "..eeefffggghhh..###",
        "..eeefffggghhh..###", "..eeefffggghhh..###", "..eeefffggghhh..###",
    };
    EXPECT_EQ(DrawAsText(picture, 16, 9), expected);
}

TEST(PictureScaler, AnIndexWithoutAColourIsBlack) {
    pc::Picture picture{2, 1, {1, 200}, {}};
    EXPECT_EQ(DrawAsText(picture, 4, 3),
              (std::vector<std::string>{"bb..###", "bb..###", "bb..###"}));
}

// Every pixel of the 320x200 screen is shown, and pixels of one row (column) of the
// picture all get the same height (width), give or take one target pixel.
TEST(PictureScaler, KeepsEveryPixelAndEvenSizes) {
    struct Case {
        int source_width, source_height, width, height;
    };
    for (const Case& c :
         {Case{320, 200, 960, 720}, Case{320, 200, 1200, 900}, Case{720, 400, 960, 720},
          Case{320, 200, 640, 480}, Case{720, 400, 800, 600}}) {
        SCOPED_TRACE(std::to_string(c.source_width) + " in " + std::to_string(c.width));
        pc::Picture picture{c.source_width, c.source_height, {}, {}};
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
                    ASSERT_EQ(p, static_cast<std::uint32_t>((source + 1) % 251))
                        << "a line skipped at " << i;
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

// Both scalers against their plain versions, pixel for pixel and over the whole
// buffer, on one scaler kept from picture to picture as the window keeps it. The areas
// take every path: each whole scale up to 4K full screen (runs of 1 to 4, 5 to 8 and
// 9), scales between whole numbers (runs of two lengths, up to 8 and beyond), rows or
// columns or both mixed at their seams or neither, reductions, tiny areas, and pitches
// wider than the area. The picture gives every
// pixel a different index from its neighbours, some without a colour, and every
// colour differs from the others in each of its four bytes.
TEST(PictureScaler, DrawsAsThePlainVersionsOnEveryPath) {
    struct Size {
        int width, height;
    };
    struct Area {
        int width, height, pitch_extra;
        bool nearest_only = false;  // a whole scale whose runs the softened scale has seen
    };
    struct Case {
        Size source;
        Area area;
    };
    std::vector<Case> cases;
    const auto add = [&](Size source, const std::vector<Area>& areas) {
        for (const Area& a : areas) cases.push_back({source, a});
    };
    // 3840x2160 holds 2880x2160: 320 columns 9 times and 720 columns 4 times.
    const std::vector<Area> wide_screens = {{960, 720, 5},  {1200, 900, 5},  {1440, 1080, 5},
                                            {1600, 900, 5}, {1920, 1080, 5}, {2560, 1440, 5},
                                            {3840, 2160, 0}};
    // 800x600: 200 rows 3 times each with 320 columns mixed at their seams; 333 wide, a
    // row mix that ends in less than four pixels.
    const std::vector<Area> small_areas = {{1, 1, 0},     {3, 2, 1},     {4, 3, 0},
                                           {100, 75, 3},  {319, 240, 0}, {641, 480, 7},
                                           {333, 250, 1}, {800, 600, 2}};
    // The whole scales: runs of 1 to 4 each have their own loop.
    for (int k = 1; k <= 8; ++k) add({320, 200}, {{320 * k, 240 * k, 0, k > 4}});
    for (int k = 1; k <= 3; ++k) add({720, 400}, {{720 * k, 540 * k, 0, k > 2}});
    for (Size source : {Size{320, 200}, Size{720, 400}}) {
        add(source, wide_screens);
        add(source, small_areas);
    }
    const std::vector<Area> odd_areas = {{1, 1, 0},   {3, 2, 0},    {8, 6, 1},
                                         {29, 17, 2}, {100, 75, 0}, {333, 250, 3}};
    for (Size source : {Size{1, 1}, Size{3, 2}, Size{7, 5}, Size{13, 9}}) add(source, odd_areas);
    // Every picture in one area before the next area, as when a program changes mode in
    // the window: what the scaler keeps must follow the picture, not only the area.
    std::stable_sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) {
        return std::pair{a.area.width, a.area.height} < std::pair{b.area.width, b.area.height};
    });

    std::vector<std::uint32_t> colours(240);
    for (std::uint32_t i = 0; i < colours.size(); ++i) colours[i] = (i + 1) * 0x9E3779B1u;
    constexpr std::uint32_t untouched = 0xDEADBEEFu;
    PictureScaler scaler;
    std::vector<std::uint32_t> drawn, plain;
    for (const auto& [source, a] : cases) {
        SCOPED_TRACE(std::to_string(source.width) + "x" + std::to_string(source.height) + " in " +
                     std::to_string(a.width) + "x" + std::to_string(a.height) + ", pitch " +
                     std::to_string(a.width + a.pitch_extra));
        pc::Picture picture{source.width, source.height, {}, {}};
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x)
                picture.pixels.push_back(static_cast<std::uint8_t>((37 * x + 101 * y) % 251));
        const int pitch = a.width + a.pitch_extra;
        const std::size_t size = static_cast<std::size_t>(pitch) * a.height;
        for (bool softened : {false, true}) {
            if (softened && a.nearest_only) continue;
            drawn.assign(size, untouched);
            plain.assign(size, untouched);
            if (softened) {
                scaler.DrawSoftened(picture, colours, black, drawn.data(), a.width, a.height,
                                    pitch);
                DrawSoftenedPlain(picture, colours, black, plain.data(), a.width, a.height, pitch);
            } else {
                scaler.Draw(picture, colours, black, drawn.data(), a.width, a.height, pitch);
                DrawPlain(picture, colours, black, plain.data(), a.width, a.height, pitch);
            }
            if (drawn == plain) continue;
            const auto at = std::mismatch(drawn.begin(), drawn.end(), plain.begin()).first;
            FAIL() << (softened ? "DrawSoftened" : "Draw") << " differs at x "
                   << (at - drawn.begin()) % pitch << ", y " << (at - drawn.begin()) / pitch;
        }
    }
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST(PictureScalerTaps, AWholeMultipleNeedsNoMixing) {
    const auto taps = PictureScaler::Taps(4, 8);
    ASSERT_EQ(taps.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(taps[i].first, i / 2);
        EXPECT_EQ(taps[i].weight, 0);
    }
}

// Three pixels into four: enlarged twice to six, then sampled at four centres.
TEST(PictureScalerTaps, ThreeIntoFourMixesOnlyAtTheSeams) {
    const auto taps = PictureScaler::Taps(3, 4);
    ASSERT_EQ(taps.size(), 4u);
    const PictureScaler::Tap expected[] = {{0, 0}, {0, 192}, {1, 64}, {2, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(taps[i].first, expected[i].first) << i;
        EXPECT_EQ(taps[i].weight, expected[i].weight) << i;
    }
}

TEST(PictureScalerTaps, NeverReadPastTheLastSourcePixel) {
    for (auto [source, target] : {std::pair{720, 960}, std::pair{400, 720}, std::pair{720, 1200},
                                  std::pair{400, 540}, std::pair{720, 500}, std::pair{1, 7}}) {
        for (const PictureScaler::Tap& t : PictureScaler::Taps(source, target)) {
            ASSERT_LT(t.first, source);
            if (t.weight != 0) {
                ASSERT_LT(t.first + 1, source);
            }
            ASSERT_LT(t.weight, 256);
        }
    }
}

TEST(PictureScalerSoftened, MixesTheTwoColoursAtASeamAndFillsTheBars) {
    // Three columns of grey levels 0x00, 0x80 and 0xFF in every component.
    pc::Picture picture{3, 1, {0, 1, 2}, {}};
    const std::uint32_t colours[] = {0xFF000000u, 0xFF808080u, 0xFFFFFFFFu};
    constexpr int width = 6, height = 3;  // a 4x3 picture between two one-column bars
    std::vector<std::uint32_t> pixels(width * height, 0x12345678u);
    PictureScaler scaler;
    scaler.DrawSoftened(picture, colours, black, pixels.data(), width, height, width);
    // 0x80 * 64/256 + 0x00 * 192/256 and 0x80 * 192/256 + 0xFF * 64/256, per component.
    const std::uint32_t expected_row[] = {black,       0xFF000000u, 0xFF606060u,
                                          0xFF9F9F9Fu, 0xFFFFFFFFu, black};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(pixels[y * width + x], expected_row[x]) << x << "," << y;
}

// Text at the default window's size: by nearest pixels a one-column stroke comes out
// one or two columns wide depending on where it falls; softened, the light it gets
// varies far less.
TEST(PictureScalerSoftened, OneColumnStrokesLookAlikeWhereverTheyFall) {
    constexpr int source_width = 720, source_height = 4, width = 960, height = 720;
    const std::uint32_t colours[] = {0xFF000000u, 0xFFFFFFFFu};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    PictureScaler scaler;
    auto spread = [&](bool softened) {
        long least = 1L << 30, most = 0;
        for (int column = 100; column < 112; ++column) {
            pc::Picture picture{source_width,
                                source_height,
                                std::vector<std::uint8_t>(source_width * source_height, 0),
                                {}};
            for (int y = 0; y < source_height; ++y) picture.pixels[y * source_width + column] = 1;
            if (softened) {
                scaler.DrawSoftened(picture, colours, 0xFF000000u, pixels.data(), width, height,
                                    width);
            } else {
                scaler.Draw(picture, colours, 0xFF000000u, pixels.data(), width, height, width);
            }
            long light = 0;
            for (int x = 0; x < width; ++x)
                light += pixels[static_cast<std::size_t>(height / 2) * width + x] & 0xFF;
            least = std::min(least, light);
            most = std::max(most, light);
        }
        EXPECT_GE(least, 255) << "a stroke fainter than one full pixel";
        return most - least;
    };
    const long nearest = spread(false), softened = spread(true);
    EXPECT_EQ(nearest, 255);
    EXPECT_LT(softened, nearest / 3);
}

}  // namespace
}  // namespace host
