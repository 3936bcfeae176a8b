// The BIOS video service, int 10h: 00h set mode (0x03 or 0x13, screen cleared, after
// the time the BIOS takes to program the VGA), 02h/03h cursor position, 0Eh teletype
// output, 0Fh current mode.
#include <algorithm>
#include <string>

#include "common/pc/bios.h"
#include "common/pc/pc.h"

namespace pc {

void BiosVideoService(Pc& pc, Registers& r) {
    Vga& vga = pc.vga;
    switch (r.ah()) {
        case 0x00: {
            // Bit 7 asks to keep video memory; a mode set here always clears it.
            auto mode = static_cast<std::uint8_t>(r.al() & 0x7F);
            // The display goes on showing the old mode until the new one is complete;
            // interrupts that come due meanwhile are taken as in any wait.
            pc.WaitUntil(pc.Now() + mode_set_us);
            if (mode == 0x13) {
                vga.SetMode(VideoMode::Graphics320x200);
            } else {
                if (mode != 0x03) pc.ReportUnmodelled("video mode " + Hex(mode, 2));
                vga.SetMode(VideoMode::Text80x25);
                mode = 0x03;
            }
            pc.bios.video_mode = mode;
            break;
        }
        case 0x02:
            vga.text.cursor_row =
                static_cast<std::uint8_t>(std::min<int>(r.dx >> 8, text_rows - 1));
            vga.text.cursor_column =
                static_cast<std::uint8_t>(std::min<int>(r.dx & 0xFF, text_columns - 1));
            break;
        case 0x03:
            r.dx = static_cast<std::uint16_t>(vga.text.cursor_row << 8 | vga.text.cursor_column);
            break;
        case 0x0E:
            vga.text.Teletype(r.al());
            break;
        case 0x0F:
            r.ax = static_cast<std::uint16_t>(text_columns << 8 | pc.bios.video_mode);
            break;
        default:
            pc.ReportUnmodelled(FunctionName(0x10, r.ah()));
            break;
    }
}

}  // namespace pc
