// Pictures of the display. Text cells are 9 pixels wide: the ninth column repeats
// the eighth for the line-drawing characters 0xC0-0xDF and is background otherwise.
#include "common/host/picture.h"

#include "common/pc/pc.h"
#include "common/pc/text_font.h"

namespace host {

namespace {

// The 16 text colours of the attribute controller's default palette, in 6 bits.
constexpr std::uint8_t text_colours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

constexpr int cursor_first_row = 14;  // the BIOS cursor: scan lines 14 and 15 of the cell

// Pixels hold the attribute's colour numbers 0-15 as they are, so the palette filled here is the
// 16 text colours in that order and not the DAC's.
void TakeText(const pc::Vga& vga, bool cursor_on, Picture& out) {
    out.width = pc::text_columns * text_cell_width;
    out.height = pc::text_rows * text_cell_height;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    out.palette.resize(16 * 3);
    // i / 3 is the colour and i % 3 its component: i = 19 is the green of colour 6, where 21
    // becomes 84 | 1 = 85.
    for (int i = 0; i < 16 * 3; ++i) out.palette[i] = Expand6(text_colours[i / 3][i % 3]);
    for (int row = 0; row < pc::text_rows; ++row) {
        for (int col = 0; col < pc::text_columns; ++col) {
            // A cell is two bytes, the character and then its attribute: row 1, column 2 starts at
            // (80 + 2) * 2 = 164.
            const std::size_t at = (row * pc::text_columns + col) * 2;
            const std::uint8_t ch = vga.text.cells[at];
            const std::uint8_t attr = vga.text.cells[at + 1];
            const std::uint8_t fg = attr & 0x0F;
            // Bit 7 of the attribute is left out of the background: 0x9E gives foreground 14 on
            // background 1.
            const std::uint8_t bg = (attr >> 4) & 0x07;
            const pc::GlyphRows& glyph = pc::Glyph(ch);
            const bool line_char = ch >= 0xC0 && ch <= 0xDF;
            const bool cursor =
                cursor_on && row == vga.text.cursor_row && col == vga.text.cursor_column;
            for (int y = 0; y < text_cell_height; ++y) {
                std::uint8_t* dst =
                    out.pixels.data() +
                    static_cast<std::size_t>(row * text_cell_height + y) * out.width +
                    col * text_cell_width;
                // On the cursor's lines all eight bits are set, whatever the glyph, so the cursor
                // covers the character in its own foreground colour.
                const std::uint8_t bits = (cursor && y >= cursor_first_row) ? 0xFF : glyph[y];
                for (int x = 0; x < 8; ++x) dst[x] = (bits >> (7 - x)) & 1 ? fg : bg;
                // Bit 0 is the eighth column. The cursor's lines pass this test for every
                // character, which makes the cursor nine pixels wide without a gap.
                dst[8] = (line_char || (cursor && y >= cursor_first_row)) && (bits & 1) ? fg : bg;
            }
        }
    }
}

}  // namespace

void TakePicture(const pc::Pc& pc, bool cursor_on, Picture& out) {
    if (pc.vga.mode == pc::VideoMode::Text80x25) {
        TakeText(pc.vga, cursor_on, out);
        return;
    }
    out.width = pc::screen_width;
    out.height = pc::screen_height;
    // The size is set first because ResolvePicture gets only a bare pointer to write through.
    out.pixels.resize(pc::screen_bytes);
    pc.vga.ResolvePicture(out.pixels.data());
    out.palette.resize(pc::palette_bytes);
    for (int i = 0; i < pc::palette_bytes; ++i) out.palette[i] = Expand6(pc.vga.dac.colours[i]);
}

}  // namespace host
