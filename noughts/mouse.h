// The game's calls of the int 33h mouse driver.
#pragma once

#include <cstdint>

namespace noughts {

struct MouseReading {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t buttons = 0;  // bit 0 left, bit 1 right
};

inline constexpr std::uint16_t button_left = 1;
inline constexpr std::uint16_t button_right = 2;

// Function 3: position and button state.
MouseReading ReadMouse();
// Function 4: the next reading reports exactly this position.
void SetMousePosition(std::uint16_t x, std::uint16_t y);
// Function 5: the state of all buttons in the low byte.
std::uint8_t MouseButtonsDown();
// Functions 7 and 8.
void SetMouseRange(std::uint16_t function, std::uint16_t minimum, std::uint16_t maximum);
// Function 0x0F: mickeys per 8 pixels.
void SetMouseRatio(std::uint16_t horizontal, std::uint16_t vertical);

}  // namespace noughts
