// The PC's one clock: microseconds since power-on, and the fixed periods of the
// devices that run on it. Nothing in the PC or the programs reads any other time.
#pragma once

#include <cstdint>

namespace pc {

using Micros = std::uint64_t;

// The VGA's 70.086 Hz refresh: 449 lines of 31.778 us.
inline constexpr Micros refresh_period_us = 14268;
// Input status 1 bit 3 stays set for two lines from the start of the retrace.
inline constexpr Micros retrace_length_us = 64;
// The display takes its picture 37 lines after the retrace starts, at the top of the
// visible area, so a frame drawn right after the retrace shows in that refresh.
inline constexpr Micros picture_delay_us = 1180;

// The 8254's input clock.
inline constexpr std::uint64_t pit_input_hz = 1193182;

// A disk of the period: about a millisecond of seek and controller time per DOS
// file call, and 10 us per byte read.
inline constexpr Micros disk_call_us = 1000;
inline constexpr Micros disk_byte_us = 10;

// A VGA BIOS of the period setting a video mode: some sixty registers and the 256
// DAC colours written over the ISA bus at about a microsecond an OUT (about 1 ms),
// and 64 KB of video memory cleared in word writes of about 0.2 us (6.5 ms; text mode
// clears less but loads its font). Longer than the picture's delay and shorter than a
// refresh, so a switch begun at a retrace leaves that refresh's picture in the old
// mode and the next in the new.
inline constexpr Micros mode_set_us = 8000;
static_assert(mode_set_us > picture_delay_us && mode_set_us < refresh_period_us);

// Start of the retrace of refresh k.
constexpr Micros RetraceStartUs(std::uint64_t refresh) {
    return refresh * refresh_period_us;
}
constexpr Micros PictureTimeUs(std::uint64_t refresh) {
    return RetraceStartUs(refresh) + picture_delay_us;
}

}  // namespace pc
