// The BIOS: its data area (time of day, keyboard buffer and shift state), the
// handlers it installs in the vector table (int 8 timer, int 9 keyboard, the int 1Ch
// hook) and its services: video (int 10h, bios_video.cpp), keyboard (int 16h,
// bios_keyboard.cpp) and time of day (int 1Ah, bios_timer.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/pc/registers.h"

namespace pc {

class Pc;

inline constexpr std::uint16_t bios_segment = 0xF000;
// Where the BIOS handlers live, as a real BIOS places them.
inline constexpr FarPointer bios_timer_entry{0xFEA5, bios_segment};
inline constexpr FarPointer bios_keyboard_entry{0xE987, bios_segment};
inline constexpr FarPointer bios_iret_entry{0xFF53, bios_segment};

// 1573040 ticks of 65536 PIT clocks make a day.
inline constexpr std::uint32_t bios_ticks_per_day = 0x1800B0;
inline constexpr int bios_key_buffer_entries = 16;

enum class ShiftFlag : std::uint8_t {
    RightShift = 0x01,
    LeftShift = 0x02,
    Ctrl = 0x04,
    Alt = 0x08,
};

struct BiosKeyboard {
    std::array<std::uint16_t, bios_key_buffer_entries> buffer{};  // scancode << 8 | ASCII
    std::uint8_t head = 0;
    std::uint8_t tail = 0;
    std::uint8_t shift_flags = 0;
    bool extended_prefix = false;

    bool Empty() const { return head == tail; }
    std::optional<std::uint16_t> Peek() const;
    std::optional<std::uint16_t> Pop();
    void Push(std::uint16_t key);  // a full buffer drops the key, as the BIOS beeps
    // Turns one byte from port 0x60 into shift state or a buffered key.
    void Scancode(std::uint8_t byte);
};

struct BiosData {
    std::uint32_t timer_ticks = 0;  // since midnight
    std::uint8_t midnight = 0;
    BiosKeyboard keyboard;
    std::uint8_t video_mode = 0x03;
};

// Ticks since midnight for a time of day in hundredths of a second.
constexpr std::uint32_t BiosTicksAt(std::uint32_t centiseconds) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(centiseconds) * 1193182 /
                                      (65536ull * 100));
}

// Power-on: the BIOS's handlers in the vector table and its services.
void InstallBios(Pc& pc);
void BiosVideoService(Pc& pc, Registers& r);
void BiosKeyboardService(Pc& pc, Registers& r);
void BiosTimeService(Pc& pc, Registers& r);

// The handlers the BIOS points the vectors at.
void BiosTimerHandler();
void BiosKeyboardHandler();
void BiosIret();

}  // namespace pc
