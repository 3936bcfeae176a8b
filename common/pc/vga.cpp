// The VGA model. Video memory is one plain 64 KB array; the sequencer's chain 4 and
// the CRT controller's address counting together decide whether the display reads it
// chained (mode 0x13: byte 320*y + x) or unchained (byte 80*y + x/4 lights pixels
// 4*(x/4) to 4*(x/4)+3). Text mode keeps its own character/attribute buffer and
// cursor. The registers modelled are those the display depends on; a write to any
// other, or of a value the model cannot show, is reported.
#include "common/pc/vga.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace pc {

namespace {

constexpr std::uint8_t text_attribute = 0x07;

// The registers a mode set leaves, of those the display depends on. Mode 0x03's cursor
// covers scan lines 13 and 14 of the 16-line cell.
constexpr VgaRegisters text_registers{.map_mask = map_mask_all_planes,
                                      .memory_mode = 0x02,
                                      .underline_location = 0x1F,
                                      .mode_control = 0xA3,
                                      .cursor_start = 0x0D,
                                      .cursor_end = 0x0E};
constexpr VgaRegisters graphics_registers{.map_mask = map_mask_all_planes,
                                          .memory_mode = 0x0E,
                                          .underline_location = 0x40,
                                          .mode_control = 0xA3,
                                          .cursor_start = 0x00,
                                          .cursor_end = 0x00};

// Programs of this PC always load their own colours for graphics; text mode shows
// the first 16, through an attribute controller left as the BIOS sets it.
std::array<std::uint8_t, palette_bytes> MakeDefaultDac() {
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

const std::array<std::uint8_t, palette_bytes>& DefaultDac() {
    static const std::array<std::uint8_t, palette_bytes> dac = MakeDefaultDac();
    return dac;
}

std::optional<Micros> InputStatus::RunsOnTo(Micros now) const {
    if (read_ && NextRetraceEdge(last_read_us_) > now) return NextRetraceEdge(now);
    return std::nullopt;
}

std::uint8_t InputStatus::Read(Micros now) {
    read_ = true;
    last_read_us_ = now;
    return InRetrace(now) ? input_status_retrace : 0;
}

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

bool TextScreen::Blank() const {
    for (std::size_t i = 0; i < cells.size(); i += 2)
        if (cells[i] != ' ' || cells[i + 1] != text_attribute) return false;
    return true;
}

void Vga::SetMode(VideoMode new_mode) {
    mode = new_mode;
    registers = new_mode == VideoMode::Graphics320x200 ? graphics_registers : text_registers;
    memory.fill(0);
    text.Clear();
    dac = {};
    dac.colours = DefaultDac();
}

DisplayLayout Vga::Layout() const {
    const bool chain4 = (registers.memory_mode & memory_mode_chain4) != 0;
    const bool double_word = (registers.underline_location & underline_double_word) != 0;
    const bool byte_mode = (registers.mode_control & mode_control_byte_mode) != 0;
    if (chain4 && double_word && !byte_mode) return DisplayLayout::Chained;
    if (!chain4 && !double_word && byte_mode) return DisplayLayout::Unchained;
    return DisplayLayout::Unmodelled;
}

namespace {

std::string Register(std::uint16_t index_port, std::uint8_t index) {
    return "port " + Hex(index_port, 3) + " index " + Hex(index, 2);
}

// The bits of a CRTC register that the display model follows; the others must keep
// the value of the mode.
constexpr std::uint8_t crtc_modelled_bits = 0x40;

}  // namespace

std::uint8_t Vga::ReadPort(std::uint16_t port, Unmodelled& unmodelled) const {
    switch (port) {
        case 0x3C4:
            return registers.sequencer_index;
        case 0x3C5:
            if (registers.sequencer_index == static_cast<int>(SequencerIndex::MapMask))
                return registers.map_mask;
            if (registers.sequencer_index == static_cast<int>(SequencerIndex::MemoryMode))
                return registers.memory_mode;
            unmodelled.Report(Register(0x3C4, registers.sequencer_index));
            return 0xFF;
        case 0x3D4:
            return registers.crtc_index;
        case 0x3D5:
            if (registers.crtc_index == static_cast<int>(CrtcIndex::UnderlineLocation))
                return registers.underline_location;
            if (registers.crtc_index == static_cast<int>(CrtcIndex::ModeControl))
                return registers.mode_control;
            unmodelled.Report(Register(0x3D4, registers.crtc_index));
            return 0xFF;
        case 0x3C8:
            return dac.write_index;
        default:
            // The DAC's data port reads through the read index at 0x3C7, which is not here.
            unmodelled.Report("port " + Hex(port, 3) + " read");
            return 0xFF;
    }
}

void Vga::WritePort(std::uint16_t port, std::uint8_t value, Unmodelled& unmodelled) {
    const VgaRegisters& of_mode =
        mode == VideoMode::Graphics320x200 ? graphics_registers : text_registers;
    switch (port) {
        case 0x3C4:
            registers.sequencer_index = value;
            break;
        case 0x3C5:
            if (registers.sequencer_index == static_cast<int>(SequencerIndex::MapMask)) {
                // Video memory is one plane's worth: writes must reach all four alike.
                if (value != map_mask_all_planes)
                    unmodelled.Report("sequencer map mask " + Hex(value, 2));
                registers.map_mask = value;
            } else if (registers.sequencer_index == static_cast<int>(SequencerIndex::MemoryMode)) {
                // Text mode keeps its own buffer; graphics modes may switch chain 4
                // with odd/even off.
                const bool modelled = mode == VideoMode::Graphics320x200
                                          ? (value | memory_mode_chain4) == 0x0E
                                          : value == of_mode.memory_mode;
                if (!modelled) unmodelled.Report("sequencer memory mode " + Hex(value, 2));
                registers.memory_mode = value;
            } else {
                unmodelled.Report(Register(0x3C4, registers.sequencer_index));
            }
            break;
        case 0x3D4:
            registers.crtc_index = value;
            break;
        case 0x3D5: {
            std::uint8_t* reg = nullptr;
            std::uint8_t mode_value = 0;
            if (registers.crtc_index == static_cast<int>(CrtcIndex::UnderlineLocation)) {
                reg = &registers.underline_location;
                mode_value = of_mode.underline_location;
            } else if (registers.crtc_index == static_cast<int>(CrtcIndex::ModeControl)) {
                reg = &registers.mode_control;
                mode_value = of_mode.mode_control;
            }
            if (reg == nullptr) {
                unmodelled.Report(Register(0x3D4, registers.crtc_index));
                break;
            }
            const std::uint8_t kept = mode == VideoMode::Graphics320x200
                                          ? static_cast<std::uint8_t>(~crtc_modelled_bits)
                                          : std::uint8_t{0xFF};
            if ((value & kept) != (mode_value & kept))
                unmodelled.Report(Register(0x3D4, registers.crtc_index) + " value " +
                                  Hex(value, 2));
            *reg = value;
            break;
        }
        case 0x3C8:
            dac.SetWriteIndex(value);
            break;
        case 0x3C9:
            dac.WriteData(value);
            break;
        default:
            unmodelled.Report("port " + Hex(port, 3) + " write");
            break;
    }
}

}  // namespace pc
