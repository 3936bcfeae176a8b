// The frame and keyboard primitives, on the PC's ports and BIOS.
#include "common/frame/frame.h"

#include <cstring>

#include "common/pc/calls.h"

namespace frame {

namespace {

constexpr std::uint16_t port_input_status = 0x3DA;
constexpr std::uint8_t status_retrace = 0x08;
constexpr std::uint16_t port_dac_write_index = 0x3C8;
constexpr std::uint16_t port_dac_data = 0x3C9;
constexpr std::uint16_t port_keyboard_data = 0x60;
constexpr std::uint16_t port_pic_mask = 0x21;
constexpr std::uint8_t pic_mask_keyboard = 0x02;
constexpr std::size_t screen_bytes = 64000;

}  // namespace

void SetVideoMode(std::uint8_t mode) {
    pc::Registers r;
    r.ax = mode;  // AH = 0: set mode
    pc::Interrupt(0x10, r);
}

void WaitRetrace() {
    // Sits out a retrace already under way; without this loop, a second call within the same
    // retrace would return at once and two frames would share one refresh.
    while (pc::InPort(port_input_status) & status_retrace) {
    }
    while (!(pc::InPort(port_input_status) & status_retrace)) {
    }
}

void UploadPalette(const PaletteBytes& palette) {
    // The index is set once: the DAC moves to the next colour after every three data writes, so
    // 768 bytes fill all 256.
    pc::OutPort(port_dac_write_index, 0);
    for (std::uint8_t component : palette) pc::OutPort(port_dac_data, component);
}

void CopyBufferToScreen(const std::uint8_t* buffer) {
    // Reads 320 * 200 = 64000 bytes, so the buffer must hold at least that many.
    std::memcpy(pc::VideoMemory(), buffer, screen_bytes);
}

std::uint8_t ReadScancode() {
    return pc::InPort(port_keyboard_data);
}

void MaskKeyboardIrq() {
    // Keeps the other interrupts' mask bits: 0xB8 becomes 0xBA.
    pc::OutPort(port_pic_mask,
                static_cast<std::uint8_t>(pc::InPort(port_pic_mask) | pic_mask_keyboard));
}

void UnmaskKeyboardIrq() {
    // Clears bit 1 alone: 0xBA becomes 0xB8.
    pc::OutPort(port_pic_mask,
                static_cast<std::uint8_t>(pc::InPort(port_pic_mask) & ~pic_mask_keyboard));
}

}  // namespace frame
