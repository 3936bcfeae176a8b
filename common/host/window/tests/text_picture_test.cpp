// Text mode as the display shows it: a headless run's dump of a known text, cell by
// cell against the font.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/host/headless.h"
#include "common/host/options.h"
#include "common/host/outputs.h"
#include "common/host/png_writer.h"
#include "common/pc/pc.h"
#include "common/pc/text_font.h"
#include "common/tests/run_program.h"

namespace host {
namespace {

constexpr std::uint8_t light_grey = 7;  // the attribute of DOS's text output
constexpr std::uint8_t black = 0;

// The 9x16 cell at (column, row) of a text picture, as rows of colour indices.
void ExpectCell(const Picture& picture, int column, int row, std::uint8_t ch, bool cursor) {
    const pc::GlyphRows& glyph = pc::Glyph(ch);
    const bool line_char = ch >= 0xC0 && ch <= 0xDF;
    for (int y = 0; y < text_cell_height; ++y) {
        const bool cursor_line = cursor && y >= 14;
        for (int x = 0; x < text_cell_width; ++x) {
            const int bit = x < 8 ? 7 - x : 0;
            const bool ink = cursor_line || (((glyph[y] >> bit) & 1) != 0 && (x < 8 || line_char));
            const std::size_t at =
                static_cast<std::size_t>(row * text_cell_height + y) * picture.width +
                column * text_cell_width + x;
            ASSERT_EQ(picture.pixels[at], ink ? light_grey : black)
                << "character " << int(ch) << " at cell " << column << "," << row << " pixel " << x
                << "," << y;
        }
    }
}

TEST(TextPicture, ADumpShowsTheTextInTheFontWithTheCursor) {
    const std::string folder = testing_support::ScratchFolder("window_text_picture");
    Options options;
    options.dump_frames = folder;
    PictureOutputs outputs(options);
    ASSERT_FALSE(outputs.Start().has_value());
    pc::Pc pc;
    HeadlessHost headless(outputs, std::nullopt);
    pc.Attach(&headless);
    // Line-drawing characters fill the ninth column; letters leave it blank.
    const std::string first = "Hello, DOS!", second = "\xC9\xCD\xCD\xBB gW|";
    pc.WriteStandardOutput(first + "\r\n" + second);
    pc.WaitUntil(pc::PictureTimeUs(1));
    pc.Attach(nullptr);

    auto picture = ReadPng(folder + "/000001.png");
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 720);
    ASSERT_EQ(picture->height, 400);
    ASSERT_GE(picture->palette.size(), 16u * 3);
    EXPECT_EQ(picture->palette[light_grey * 3], 170);  // 42 of 63
    EXPECT_EQ(picture->palette[black * 3], 0);
    for (std::size_t i = 0; i < first.size(); ++i)
        ExpectCell(*picture, static_cast<int>(i), 0, static_cast<std::uint8_t>(first[i]), false);
    for (std::size_t i = 0; i < second.size(); ++i)
        ExpectCell(*picture, static_cast<int>(i), 1, static_cast<std::uint8_t>(second[i]), false);
    // The cursor stands after the text and is on in the first refreshes of the blink.
    ExpectCell(*picture, static_cast<int>(second.size()), 1, ' ', true);
    ExpectCell(*picture, 0, 2, ' ', false);
}

// A font whose letters have no ink would pass the cell test above.
TEST(TextPicture, TheFontHasInkWhereCharactersDo) {
    for (std::uint8_t ch :
         {std::uint8_t{'A'}, std::uint8_t{'g'}, std::uint8_t{'|'}, std::uint8_t{0xCD}}) {
        int ink = 0;
        for (std::uint8_t row : pc::Glyph(ch)) ink += __builtin_popcount(row);
        EXPECT_GT(ink, 4) << int(ch);
    }
    for (std::uint8_t row : pc::Glyph(' ')) EXPECT_EQ(row, 0);
    EXPECT_NE(pc::Glyph('O'), pc::Glyph('Q'));
}

}  // namespace
}  // namespace host
