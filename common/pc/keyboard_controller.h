// The 8042 keyboard controller: the output latch read at port 0x60. Each byte the
// keyboard sends replaces the latch and requests IRQ 1.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr std::uint8_t scancode_prefix_extended = 0xE0;
inline constexpr std::uint8_t scancode_break_bit = 0x80;

struct KeyboardController {
    std::uint8_t output_latch = 0;
    std::uint64_t bytes_received = 0;

    void Receive(std::uint8_t byte) {
        output_latch = byte;
        ++bytes_received;
    }
    std::uint8_t ReadData() const { return output_latch; }
};

}  // namespace pc
