// The display's pictures: text cells with their ninth column and the cursor's blink,
// and the two ways a graphics mode lays out video memory.
#include "common/pc/display.h"

#include <gtest/gtest.h>

#include <string>

#include "common/pc/pc.h"
#include "common/pc/text_font.h"
#include "common/tests/unmodelled_check.h"

namespace {

// Away from the corner, so that a wrong row or column stride shows; the cell's top left pixel is x
// = 27, y = 32.
constexpr int cell_column = 3, cell_row = 2;

// What a cell of a text picture must show: the glyph's 8 columns in the foreground,
// a ninth column that repeats the eighth only for the line-drawing characters, and
// the cursor's scan lines (13 and 14 unless told) across all nine when it is on there.
void ExpectCell(const pc::Picture& picture, std::uint8_t ch, std::uint8_t attribute, bool cursor,
                bool line_char, int cursor_first = 13, int cursor_last = 14) {
    // Bit 7 is the blink bit and belongs to neither colour: 0xF1 gives foreground 1 and background
    // 7, not 15.
    const std::uint8_t fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
    const pc::GlyphRows& glyph = pc::Glyph(ch);
    for (int y = 0; y < pc::text_cell_height; ++y) {
        for (int x = 0; x < pc::text_cell_width; ++x) {
            const bool cursor_line = cursor && y >= cursor_first && y <= cursor_last;
            // Column 0 is the glyph's bit 7 and column 7 its bit 0. The ninth column looks at bit
            // 0 again, and the next line keeps that ink only for a line-drawing character.
            const int bit = x < 8 ? 7 - x : 0;
            const bool ink = cursor_line || (((glyph[y] >> bit) & 1) != 0 && (x < 8 || line_char));
            const std::size_t at =
                static_cast<std::size_t>(cell_row * pc::text_cell_height + y) * picture.width +
                cell_column * pc::text_cell_width + x;
            // The pixels are colour numbers, not RGB. A failed ASSERT leaves only this helper, so
            // the calling test goes on to its next case.
            ASSERT_EQ(picture.pixels[at], ink ? fg : bg) << "pixel " << x << "," << y;
        }
    }
}

TEST(TextPicture, CellsNinthColumnAndCursor) {
    struct Case {
        const char* what;
        std::uint8_t ch;
        std::uint8_t attribute;
        bool cursor_here;
        std::uint64_t refresh;
        bool cursor_shown;
        bool line_char;
    };
    // The cursor rows sit on the edges of the blink: refreshes 15, 16 and 32 fall in the
    // 16-refresh groups 0, 1 and 2, and the even groups show it.
    const Case cases[] = {
        {"a letter leaves the ninth column blank", 'A', 0x07, false, 1, false, false},
        {"a descender, yellow on blue", 'g', 0x1E, false, 1, false, false},
        {"a horizontal line joins its neighbours", 0xC4, 0x07, false, 1, false, true},
        {"a full block fills the ninth column", 0xDB, 0x0F, false, 1, false, true},
        {"the corner 0xC0 is the first line character", 0xC0, 0x07, false, 1, false, true},
        {"0xDF is the last", 0xDF, 0x07, false, 1, false, true},
        {"a vertical line 0xB3 is not one of them", 0xB3, 0x07, false, 1, false, false},
        {"0xE0 is not one either", 0xE0, 0x07, false, 1, false, false},
        {"the cursor is on in the first 16 refreshes", ' ', 0x07, true, 15, true, false},
        {"and off in the next 16", ' ', 0x07, true, 16, false, false},
        {"and on again", 'x', 0x07, true, 32, true, false},
        {"the blink bit does not brighten the background", 'B', 0xF1, false, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::Vga vga;
        vga.SetMode(pc::VideoMode::Text80x25);
        const std::size_t at = (cell_row * pc::text_columns + cell_column) * 2;
        vga.text.cells[at] = c.ch;
        vga.text.cells[at + 1] = c.attribute;
        // The mode set leaves the cursor shown in the top left cell. The cases without a cursor
        // keep it there, where it cannot add ink to the tested cell.
        vga.text.cursor_row = c.cursor_here ? cell_row : 0;
        vga.text.cursor_column = c.cursor_here ? cell_column : 0;
        pc::Picture picture;
        pc::MakePicture(vga, c.refresh, picture);
        // The size must hold before ExpectCell runs, which computes its pixel index from the width
        // and does not check it against the picture.
        ASSERT_EQ(picture.width, 720);
        ASSERT_EQ(picture.height, 400);
        ExpectCell(picture, c.ch, c.attribute, c.cursor_shown, c.line_char);
    }
}

// The display draws the cursor on the lines its CRT controller registers name, which
// the BIOS's mode 0x03 sets to 13 and 14.
TEST(TextPicture, TheCursorIsOnTheLinesOfTheCrtcCursorRegisters) {
    struct Case {
        const char* what;
        std::uint8_t start, end;
        bool shown;
        int first, last;
    };
    const Case cases[] = {
        {"as the mode set leaves them", 0x0D, 0x0E, true, 13, 14},
        {"the whole cell", 0x00, 0x0F, true, 0, 15},
        {"bit 5 of the start turns it off", 0x2D, 0x0E, false, 0, 0},
        {"a start after the end shows none", 0x0E, 0x0D, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::Vga vga;
        vga.SetMode(pc::VideoMode::Text80x25);
        EXPECT_EQ(vga.registers.cursor_start, 0x0D);
        EXPECT_EQ(vga.registers.cursor_end, 0x0E);
        // This must follow SetMode, which replaces all the registers with those of the mode.
        vga.registers.cursor_start = c.start;
        vga.registers.cursor_end = c.end;
        vga.text.cursor_row = cell_row;
        vga.text.cursor_column = cell_column;
        pc::Picture picture;
        // Refresh 1 lies in the blink's on phase, so a cursor that is absent here was turned off
        // by the registers.
        pc::MakePicture(vga, 1, picture);
        ExpectCell(picture, ' ', 0x07, c.shown, false, c.first, c.last);
    }
}

TEST(TextPicture, TheSixteenTextColoursAreTheBiosColours) {
    pc::Vga vga;
    vga.SetMode(pc::VideoMode::Text80x25);
    pc::Picture picture;
    pc::MakePicture(vga, 1, picture);
    ASSERT_EQ(picture.palette.size(), 16u * 3);
    // The DAC's 6-bit levels stretched to 8 bits: 21 becomes 85, 42 becomes 170 and 63 becomes
    // 255. Colour 6 is the uneven one, with its green at 21 where its red is 42.
    const std::uint8_t expected[][3] = {{0, 0, 0},       {0, 0, 170},   {170, 85, 0},
                                        {170, 170, 170}, {85, 85, 255}, {255, 255, 255}};
    const int index[] = {0, 1, 6, 7, 9, 15};
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(picture.palette[index[i] * 3 + c], expected[i][c]) << "colour " << index[i];
}

// A font whose letters had no ink would pass the cell test above.
TEST(TextPicture, TheFontHasInkWhereCharactersDo) {
    for (std::uint8_t ch :
         {std::uint8_t{'A'}, std::uint8_t{'g'}, std::uint8_t{'|'}, std::uint8_t{0xCD}}) {
        int ink = 0;
        for (std::uint8_t row : pc::Glyph(ch)) ink += __builtin_popcount(row);
        EXPECT_GT(ink, 4) << int(ch);
    }
    // The cursor cases above draw on a blank, so any ink in this glyph would blur what they prove.
    for (std::uint8_t row : pc::Glyph(' ')) EXPECT_EQ(row, 0);
    EXPECT_NE(pc::Glyph('O'), pc::Glyph('Q'));
}

// Each test gets a new machine in mode 0x13 with patterned memory. A test changes registers first
// and then calls Take, so the picture shows the changed state.
class GraphicsPicture : public ::testing::Test {
protected:
    void SetUp() override {
        machine.vga.SetMode(pc::VideoMode::Graphics320x200);
        // Neighbouring bytes differ by 7 or 8. The i / 251 term breaks the repeat that i * 7 alone
        // would have every 256 bytes: byte 256 holds 1 where byte 0 holds 0.
        for (std::size_t i = 0; i < machine.vga.memory.size(); ++i)
            machine.vga.memory[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        // Green of colour 5, which the default palette has at 0. Set after SetMode, which reloads
        // the DAC; at full level it must come out as 255.
        machine.vga.dac.colours[3 * 5 + 1] = 63;
    }
    const pc::Picture& Take() {
        machine.display.Begin(1);
        return machine.display.Take();
    }
    pc::Pc machine;
};

TEST_F(GraphicsPicture, ChainedPixelIsByte320YPlusX) {
    const pc::Picture& picture = Take();
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 200);
    // 320 * 200 pixels use the first 64000 bytes; the last 1536 of the window are off the screen.
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(picture.pixels[i], machine.vga.memory[i]) << i;
    ASSERT_EQ(picture.palette.size(), 768u);
    EXPECT_EQ(picture.palette[3 * 5 + 1], 255);
}

TEST_F(GraphicsPicture, UnchainedByteLightsFourPixels) {
    // Chain 4 off with odd/even off, double words off, byte mode on.
    machine.Out(0x3C4, 0x04);
    // The mode's 0x0E without bit 3. Layout answers Unchained only when this and both CRTC changes
    // below are in place.
    machine.Out(0x3C5, 0x06);
    machine.Out(0x3D4, 0x14);
    machine.Out(0x3D5, 0x00);
    machine.Out(0x3D4, 0x17);
    // The mode's 0xA3 with bit 6 added; the other bits must stay, or the write itself would be
    // reported.
    machine.Out(0x3D5, 0xE3);
    const pc::Picture& picture = Take();
    // Pixels 4 to 7 of row 1 all come from byte 81, and the whole screen needs only 16000 bytes.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(picture.pixels[320 * y + x], machine.vga.memory[80 * y + x / 4])
                << x << "," << y;
}

TEST_F(GraphicsPicture, AnAddressingTheDisplayDoesNotModelIsReportedOnce) {
    std::string reported;
    struct Errors : pc::HostLink {
        std::string& out;
        explicit Errors(std::string& o) : out(o) {}
        void StandardError(std::string_view bytes) override { out += bytes; }
    } errors{reported};
    machine.Attach(&errors);
    machine.Out(0x3C4, 0x04);
    machine.Out(0x3C5, 0x06);  // chain 4 off, but the CRTC still counts double words
    // The port writes report nothing, since 0x06 is an accepted memory mode. The single report
    // comes from the pictures: the second one repeats the first one's text, which is dropped.
    testing_support::ExpectUnmodelledReports(1);
    Take();
    machine.display.Begin(2);
    machine.display.Take();
    // `errors` is local and is destroyed before the fixture's machine, so the machine must let go
    // of it first.
    machine.Attach(nullptr);
    EXPECT_EQ(reported,
              "pc: display addressing with memory mode 0x06, underline location 0x40 and mode "
              "control 0xA3 is not modelled\n");
}

}  // namespace
