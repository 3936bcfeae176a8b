// The display's pictures. A text cell is 9 pixels wide: the ninth column repeats the
// eighth for the line-drawing characters 0xC0-0xDF, as the VGA's attribute controller
// does, and is background otherwise. The 16 text colours are the DAC's first 16, which
// a mode set loads with the BIOS colours.
#include "common/pc/display.h"

#include <cstring>
#include <string>

#include "common/pc/text_font.h"

namespace pc {

namespace {

constexpr std::uint8_t first_line_char = 0xC0, last_line_char = 0xDF;

// Whether scan line y of the cursor's cell is one the CRT controller's cursor start
// and end registers light; a start after the end lights none, as on the VGA.
bool CursorLine(const VgaRegisters& r, int y) {
    if ((r.cursor_start & cursor_start_off) != 0) return false;
    return y >= (r.cursor_start & cursor_line_bits) && y <= (r.cursor_end & cursor_line_bits);
}

void MakeText(const Vga& vga, bool cursor_on, Picture& out) {
    out.width = text_columns * text_cell_width;
    out.height = text_rows * text_cell_height;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    out.palette.resize(text_colour_count * 3);
    for (int i = 0; i < text_colour_count * 3; ++i) out.palette[i] = Expand6(vga.dac.colours[i]);
    for (int row = 0; row < text_rows; ++row) {
        for (int col = 0; col < text_columns; ++col) {
            const std::size_t at = (row * text_columns + col) * 2;
            const std::uint8_t ch = vga.text.cells[at];
            const std::uint8_t attr = vga.text.cells[at + 1];
            const std::uint8_t fg = attr & 0x0F;
            const std::uint8_t bg = (attr >> 4) & 0x07;
            const GlyphRows& glyph = Glyph(ch);
            const bool line_char = ch >= first_line_char && ch <= last_line_char;
            const bool cursor =
                cursor_on && row == vga.text.cursor_row && col == vga.text.cursor_column;
            for (int y = 0; y < text_cell_height; ++y) {
                std::uint8_t* dst =
                    out.pixels.data() +
                    static_cast<std::size_t>(row * text_cell_height + y) * out.width +
                    col * text_cell_width;
                const bool cursor_line = cursor && CursorLine(vga.registers, y);
                const std::uint8_t bits = cursor_line ? 0xFF : glyph[y];
                for (int x = 0; x < 8; ++x) dst[x] = (bits >> (7 - x)) & 1 ? fg : bg;
                dst[8] = (line_char || cursor_line) && (bits & 1) ? fg : bg;
            }
        }
    }
}

void MakeGraphics(const Vga& vga, Picture& out, Unmodelled* unmodelled) {
    out.width = screen_width;
    out.height = screen_height;
    out.pixels.resize(screen_bytes);
    out.palette.resize(palette_bytes);
    for (int i = 0; i < palette_bytes; ++i) out.palette[i] = Expand6(vga.dac.colours[i]);
    const DisplayLayout layout = vga.Layout();
    if (layout != DisplayLayout::Unchained) {
        if (layout == DisplayLayout::Unmodelled && unmodelled != nullptr)
            unmodelled->Report("display addressing with memory mode " +
                               Hex(vga.registers.memory_mode, 2) + ", underline location " +
                               Hex(vga.registers.underline_location, 2) + " and mode control " +
                               Hex(vga.registers.mode_control, 2));
        std::memcpy(out.pixels.data(), vga.memory.data(), screen_bytes);
        return;
    }
    // Each address gives the four planes' bytes, one pixel each; the planes hold the
    // same byte, since every write reaches all four.
    constexpr int row_bytes = screen_width / 4;
    for (int y = 0; y < screen_height; ++y) {
        const std::uint8_t* src = vga.memory.data() + y * row_bytes;
        std::uint8_t* dst = out.pixels.data() + y * screen_width;
        for (int b = 0; b < row_bytes; ++b) std::memset(dst + 4 * b, src[b], 4);
    }
}

}  // namespace

void MakePicture(const Vga& vga, std::uint64_t refresh, Picture& out, Unmodelled* unmodelled) {
    if (vga.mode == VideoMode::Text80x25) {
        MakeText(vga, CursorOn(refresh), out);
    } else {
        MakeGraphics(vga, out, unmodelled);
    }
}

const Picture& Display::Take() const {
    if (made_for_ != refresh_) {
        MakePicture(vga_, refresh_, picture_, &unmodelled_);
        made_for_ = refresh_;
    }
    return picture_;
}

}  // namespace pc
