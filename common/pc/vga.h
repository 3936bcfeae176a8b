// The VGA: video modes 0x13 and 0x03, the 64 KB window at A000, the text buffer
// at B800 with its cursor, the sequencer and CRT controller registers that decide how
// the display reads video memory and on which scan lines it draws the cursor, the DAC,
// and input status 1. Answers ports 0x3C4/5 (sequencer), 0x3C8/9 (DAC write index and
// data), 0x3D4/5 (CRT controller) and 0x3DA (input status 1).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/pc/clock.h"
#include "common/pc/unmodelled.h"

namespace pc {

enum class VideoMode : std::uint8_t { Text80x25 = 0x03, Graphics320x200 = 0x13 };

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr int screen_bytes = screen_width * screen_height;
inline constexpr int text_columns = 80;
inline constexpr int text_rows = 25;
inline constexpr int video_window_bytes = 65536;
inline constexpr int palette_bytes = 768;
inline constexpr int text_colour_count = 16;

enum class SequencerIndex : std::uint8_t { MapMask = 0x02, MemoryMode = 0x04 };
enum class CrtcIndex : std::uint8_t { UnderlineLocation = 0x14, ModeControl = 0x17 };

// Memory mode bit 3 is chain 4: when it is clear the display scans the four planes
// side by side, so one byte lights four pixels. Bit 2 set turns odd/even off.
inline constexpr std::uint8_t memory_mode_chain4 = 0x08;
inline constexpr std::uint8_t memory_mode_odd_even_off = 0x04;
// Underline location bit 6: the CRTC counts addresses in double words.
inline constexpr std::uint8_t underline_double_word = 0x40;
// Mode control bit 6: the CRTC counts addresses in bytes (else in words).
inline constexpr std::uint8_t mode_control_byte_mode = 0x40;
inline constexpr std::uint8_t map_mask_all_planes = 0x0F;
// CRTC cursor start (0x0A) and end (0x0B): the first and last scan line of the cell
// in bits 0-4; bit 5 of the start turns the cursor off.
inline constexpr std::uint8_t cursor_line_bits = 0x1F;
inline constexpr std::uint8_t cursor_start_off = 0x20;

struct VgaDac {
    std::array<std::uint8_t, palette_bytes> colours{};
    std::uint8_t write_index = 0;
    std::uint8_t component = 0;  // 0 red, 1 green, 2 blue of the colour at write_index

    void SetWriteIndex(std::uint8_t index);
    void WriteData(std::uint8_t value);
};

struct TextScreen {
    // Character then attribute for each of the 80x25 cells.
    std::array<std::uint8_t, text_columns * text_rows * 2> cells{};
    std::uint8_t cursor_row = 0;
    std::uint8_t cursor_column = 0;

    void Clear();
    // BIOS teletype output: CR, LF, BS and BEL are controls; the screen scrolls.
    void Teletype(std::uint8_t ch);
    // Whether every cell is a blank in the attribute DOS clears with.
    bool Blank() const;
};

struct VgaRegisters {
    std::uint8_t map_mask = map_mask_all_planes;
    std::uint8_t memory_mode = 0;
    std::uint8_t underline_location = 0;
    std::uint8_t mode_control = 0;
    std::uint8_t cursor_start = 0;
    std::uint8_t cursor_end = 0;
    std::uint8_t sequencer_index = 0;
    std::uint8_t crtc_index = 0;
};

// How the display reads video memory in a graphics mode.
enum class DisplayLayout : std::uint8_t {
    Chained,    // mode 0x13: pixel (x, y) is byte 320 * y + x
    Unchained,  // planes side by side in byte mode: byte 80 * y + x / 4 lights 4 pixels
    Unmodelled,
};

// Input status 1 bit 3 at a moment of the clock.
inline constexpr std::uint8_t input_status_retrace = 0x08;
constexpr bool InRetrace(Micros t) {
    return t % refresh_period_us < retrace_length_us;
}
// The first moment after t at which bit 3 changes.
constexpr Micros NextRetraceEdge(Micros t) {
    Micros start = t - t % refresh_period_us;
    return InRetrace(t) ? start + retrace_length_us : start + refresh_period_us;
}

// Input status 1 at port 0x3DA: bit 3 is set for the first two lines of each
// refresh, from the retrace's start. A program polls it in a loop; a read that follows
// another in the same phase of the bit first lets the clock run on to the bit's next
// edge, so that the loop passes once per change and never spins the host.
struct InputStatus {
    // The moment a read at `now` lets the clock run to first, if any.
    std::optional<Micros> RunsOnTo(Micros now) const;
    std::uint8_t Read(Micros now);

private:
    bool read_ = false;
    Micros last_read_us_ = 0;
};

struct Vga {
    static constexpr std::array<std::uint16_t, 7> ports{0x3C4, 0x3C5, 0x3C8, 0x3C9,
                                                        0x3D4, 0x3D5, 0x3DA};

    VideoMode mode = VideoMode::Text80x25;
    alignas(16) std::array<std::uint8_t, video_window_bytes> memory{};
    TextScreen text;
    VgaDac dac;
    VgaRegisters registers;
    InputStatus status;

    // BIOS mode set: registers of the mode, default palette, screen cleared.
    void SetMode(VideoMode new_mode);
    DisplayLayout Layout() const;

    // Ports 0x3C4-0x3D5; input status 1 is read through `status`.
    std::uint8_t ReadPort(std::uint16_t port, Unmodelled& unmodelled) const;
    void WritePort(std::uint16_t port, std::uint8_t value, Unmodelled& unmodelled);
};

// The BIOS's 256-colour DAC after a mode set: the 16 text colours first, which text
// mode shows, then a grey ramp and hue rings.
const std::array<std::uint8_t, palette_bytes>& DefaultDac();

}  // namespace pc
