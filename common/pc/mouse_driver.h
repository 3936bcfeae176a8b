// The int 33h mouse driver: position within the ranges set by functions 7 and 8,
// motion in mickeys scaled by the ratio of function 0x0F with the remainder carried,
// button state and press counts. Functions 3, 4, 5, 7, 8 and 0x0F.
#pragma once

#include <array>
#include <cstdint>

#include "common/pc/registers.h"

namespace pc {

class Pc;

// Power-on: the driver is loaded and answers int 33h.
void InstallMouseDriver(Pc& pc);
void MouseService(Pc& pc, Registers& r);

struct MouseAxis {
    std::int32_t position = 0;
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int32_t mickeys_per_8_pixels = 8;
    std::int32_t remainder = 0;  // mickeys x 8 not yet turned into a whole pixel

    void Move(std::int32_t mickeys);
    // The motion, in mickeys, that brings the position to `target` (or as near as
    // whole mickeys and the range allow), at the ratio and remainder of the moment.
    std::int32_t MickeysTo(std::int32_t target) const;
    void SetRange(std::int32_t a, std::int32_t b);
    void Set(std::int32_t p);
};

struct MouseDriver {
    // After reset the driver centres the pointer on a 640x200 virtual screen.
    MouseAxis x{320, 0, 639, 8, 0};
    MouseAxis y{100, 0, 199, 16, 0};
    std::uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
    std::array<std::uint16_t, 3> press_count{};
    // Whether a program has called the driver: only then is the mouse its.
    bool called = false;

    void Motion(std::int32_t dx_mickeys, std::int32_t dy_mickeys);
    // As if the user moved the mouse to (px, py): the motion that brings it there.
    void MoveTo(std::int32_t px, std::int32_t py);
    void Button(int index, bool down);
    // An int 33h function, number in AX; false for one the driver does not offer.
    bool Call(Registers& r);
};

}  // namespace pc
