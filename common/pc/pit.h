// The 8254 interval timer, channel 0, which drives IRQ 0, in the square-wave mode 3
// the BIOS uses. Answers the control port 0x43 and the channel 0 data port 0x40
// (divisor low byte, then high byte). Channels 1 and 2, other modes and counter reads
// are not modelled.
#pragma once

#include <array>
#include <cstdint>

#include "common/pc/clock.h"
#include "common/pc/unmodelled.h"

namespace pc {

struct Pit {
    static constexpr std::array<std::uint16_t, 2> ports{0x40, 0x43};

    std::uint32_t divisor = 65536;  // a reload of 0 counts 65536 input clocks
    Micros epoch_us = 0;            // the moment the divisor was loaded
    std::uint64_t ticks_since_epoch = 0;
    std::uint8_t pending_low = 0;
    bool expect_high = false;

    void WritePort(std::uint16_t port, std::uint8_t value, Micros now_us, Unmodelled& unmodelled);
    // Kept from the last tick or load: the clock asks for it at every call a program makes.
    Micros NextTickUs() const { return next_tick_us_; }
    void TickDone() {
        ++ticks_since_epoch;
        next_tick_us_ = TickTimeUs(epoch_us, ticks_since_epoch + 1, divisor);
    }

    // Tick n after a load at `epoch_us`, rounded up to the whole microsecond.
    static Micros TickTimeUs(Micros epoch_us, std::uint64_t n, std::uint32_t divisor);

private:
    Micros next_tick_us_ = TickTimeUs(0, 1, 65536);
};

}  // namespace pc
