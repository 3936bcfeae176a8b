// The 8254's channel 0 in mode 3: one IRQ 0 every `divisor` input clocks, counted
// from the moment the new divisor is loaded.
#include "common/pc/pit.h"

#include <string>

namespace pc {

void Pit::WritePort(std::uint16_t port, std::uint8_t value, Micros now_us, Unmodelled& unmodelled) {
    if (port == 0x43) {
        const unsigned channel = value >> 6, access = (value >> 4) & 3, mode = (value >> 1) & 7;
        // Modes 3 and 7 are the same square wave; a binary count in channel 0, loaded
        // low byte then high byte, is what the BIOS and programs of the time use.
        if (channel != 0 || access != 3 || (mode != 3 && mode != 7) || (value & 1) != 0) {
            unmodelled.Report("8254 control byte " + Hex(value, 2) + " (channel " +
                              std::to_string(channel) + ", mode " + std::to_string(mode) + ")");
            return;
        }
        // The next two data writes load the divisor.
        expect_high = false;
        return;
    }
    if (!expect_high) {
        pending_low = value;
        expect_high = true;
        return;
    }
    expect_high = false;
    std::uint32_t reload = static_cast<std::uint32_t>(pending_low | (value << 8));
    divisor = reload == 0 ? 65536 : reload;
    epoch_us = now_us;
    ticks_since_epoch = 0;
    next_tick_us_ = TickTimeUs(epoch_us, 1, divisor);
}

Micros Pit::TickTimeUs(Micros epoch_us, std::uint64_t n, std::uint32_t divisor) {
    // Without overflow on runs of any length.
    const std::uint64_t clocks = n * divisor;
    const std::uint64_t whole = clocks / pit_input_hz, part = clocks % pit_input_hz;
    return epoch_us + whole * 1'000'000 + (part * 1'000'000 + pit_input_hz - 1) / pit_input_hz;
}

}  // namespace pc
