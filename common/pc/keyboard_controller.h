// The 8042 keyboard controller: the output latch read at port 0x60. Each byte the
// keyboard sends replaces the latch and requests IRQ 1. Commands to the keyboard or
// the controller (writes to 0x60, port 0x64) are not modelled.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

inline constexpr std::uint8_t scancode_prefix_extended = 0xE0;
inline constexpr std::uint8_t scancode_break_bit = 0x80;

struct KeyboardController {
    static constexpr std::array<std::uint16_t, 1> ports{0x60};

    std::uint8_t output_latch = 0;

    void Receive(std::uint8_t byte) { output_latch = byte; }
    std::uint8_t ReadData() const { return output_latch; }
};

}  // namespace pc
