// Input as it crosses from a host backend (window or script) into the PC: plain
// records with the clock time at which they happen.
#pragma once

#include <cstdint>

#include "common/pc/clock.h"

namespace pc {

enum class InputKind : std::uint8_t {
    KeyDown,      // make code (with 0xE0 prefix when `extended`)
    KeyUp,        // break code
    MouseMove,    // relative motion in mickeys
    MouseTo,      // absolute position, as if the user moved the mouse there
    MouseButton,  // button down or up
    Quit,         // end the run
};

enum class MouseButtonId : std::uint8_t { Left = 0, Right = 1, Middle = 2 };

struct InputEvent {
    Micros time_us = 0;
    InputKind kind = InputKind::KeyDown;
    std::uint8_t scancode = 0;  // set-1 make code, without the prefix
    bool extended = false;      // grey key: sent with the 0xE0 prefix
    bool pressed = false;       // for MouseButton
    MouseButtonId button = MouseButtonId::Left;
    std::int32_t x = 0;  // mickeys for MouseMove, position for MouseTo
    std::int32_t y = 0;
    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

}  // namespace pc
