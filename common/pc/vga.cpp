// The VGA model. Video memory is one plain 64 KB array; the sequencer's memory mode
// decides whether the display reads it chained (mode 0x13: byte 320*y + x) or
// unchained (byte 80*y + x/4 lights pixels 4*(x/4) to 4*(x/4)+3). Text mode keeps
// its own character/attribute buffer and cursor.
#include "common/pc/vga.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

constexpr std::uint8_t text_attribute = 0x07;

// The BIOS's default 256-colour DAC: the 16 text colours, a grey ramp, then hue
// rings; programs of this PC always load their own.
std::array<std::uint8_t, palette_bytes> DefaultPalette() {
    std::array<std::uint8_t, palette_bytes> p{};
    static constexpr std::uint8_t ega[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int i = 0; i < 16; ++i) std::memcpy(&p[i * 3], ega[i], 3);
    for (int i = 16; i < 32; ++i) {
        auto g = static_cast<std::uint8_t>((i - 16) * 63 / 15);
        p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = g;
    }
    for (int i = 32; i < 256; ++i) {
        auto v = static_cast<std::uint8_t>((i * 37) % 64);
        p[i * 3] = v;
        p[i * 3 + 1] = static_cast<std::uint8_t>((v + 21) % 64);
        p[i * 3 + 2] = static_cast<std::uint8_t>((v + 42) % 64);
    }
    return p;
}

}  // namespace

void VgaDac::SetWriteIndex(std::uint8_t index) {
    write_index = index;
    component = 0;
}

void VgaDac::WriteData(std::uint8_t value) {
    colours[write_index * 3 + component] = value & 0x3F;
    if (++component == 3) {
        component = 0;
        ++write_index;  // wraps from 255 to 0 as the hardware does
    }
}

void TextScreen::Clear() {
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = text_attribute;
    }
    cursor_row = 0;
    cursor_column = 0;
}

void TextScreen::Teletype(std::uint8_t ch) {
    switch (ch) {
        case '\r':
            cursor_column = 0;
            return;
        case '\n':
            ++cursor_row;
            break;
        case '\b':
            if (cursor_column > 0) --cursor_column;
            return;
        case 0x07:
            return;
        default: {
            std::size_t at = (cursor_row * text_columns + cursor_column) * 2;
            cells[at] = ch;
            if (++cursor_column == text_columns) {
                cursor_column = 0;
                ++cursor_row;
            }
        }
    }
    if (cursor_row == text_rows) {
        constexpr std::size_t row_bytes = text_columns * 2;
        std::memmove(cells.data(), cells.data() + row_bytes, cells.size() - row_bytes);
        for (std::size_t i = cells.size() - row_bytes; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = text_attribute;
        }
        cursor_row = text_rows - 1;
    }
}

void Vga::SetMode(VideoMode new_mode) {
    mode = new_mode;
    registers = {};
    // Mode 0x13: chain 4 and odd/even off; double-word addressing, word mode off.
    registers.sequencer[static_cast<int>(SequencerIndex::MapMask)] = 0x0F;
    registers.sequencer[static_cast<int>(SequencerIndex::MemoryMode)] =
        new_mode == VideoMode::Graphics320x200 ? 0x0E : 0x02;
    registers.crtc[static_cast<int>(CrtcIndex::UnderlineLocation)] =
        new_mode == VideoMode::Graphics320x200 ? 0x40 : 0x1F;
    registers.crtc[static_cast<int>(CrtcIndex::ModeControl)] = 0xA3;
    memory.fill(0);
    text.Clear();
    dac = {};
    dac.colours = DefaultPalette();
}

bool Vga::Unchained() const {
    return mode == VideoMode::Graphics320x200 &&
           (registers.sequencer[static_cast<int>(SequencerIndex::MemoryMode)] &
            memory_mode_chain4) == 0;
}

std::uint8_t Vga::ReadPort(std::uint16_t port) const {
    switch (port) {
        case 0x3C4:
            return registers.sequencer_index;
        case 0x3C5:
            return registers.sequencer_index < registers.sequencer.size()
                       ? registers.sequencer[registers.sequencer_index]
                       : 0xFF;
        case 0x3D4:
            return registers.crtc_index;
        case 0x3D5:
            return registers.crtc_index < registers.crtc.size()
                       ? registers.crtc[registers.crtc_index]
                       : 0xFF;
        case 0x3C8:
            return dac.write_index;
        default:
            return 0xFF;
    }
}

void Vga::WritePort(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case 0x3C4:
            registers.sequencer_index = value;
            break;
        case 0x3C5:
            if (registers.sequencer_index < registers.sequencer.size())
                registers.sequencer[registers.sequencer_index] = value;
            break;
        case 0x3D4:
            registers.crtc_index = value;
            break;
        case 0x3D5:
            if (registers.crtc_index < registers.crtc.size())
                registers.crtc[registers.crtc_index] = value;
            break;
        case 0x3C8:
            dac.SetWriteIndex(value);
            break;
        case 0x3C9:
            dac.WriteData(value);
            break;
        default:
            break;
    }
}

void Vga::ResolvePicture(std::uint8_t* out) const {
    if (!Unchained()) {
        std::memcpy(out, memory.data(), screen_bytes);
        return;
    }
    constexpr int row_bytes = screen_width / 4;
    for (int y = 0; y < screen_height; ++y) {
        const std::uint8_t* src = memory.data() + y * row_bytes;
        std::uint8_t* dst = out + y * screen_width;
        for (int b = 0; b < row_bytes; ++b) std::memset(dst + 4 * b, src[b], 4);
    }
}

}  // namespace pc
