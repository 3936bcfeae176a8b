// The mouse driver's functions as the game uses them.
#include "noughts/mouse.h"

#include "common/pc/calls.h"

namespace noughts {

namespace {

// Wraps the interrupt 33h mouse driver in plain calls. Each function puts a driver function number
// in AX and any arguments in CX and DX, raises the interrupt, and reads any result from the same
// register block. Nothing is kept here between calls; position, ranges and ratio live in the
// driver.
constexpr std::uint8_t mouse_interrupt = 0x33;
constexpr std::uint16_t function_read = 0x03;
constexpr std::uint16_t function_set_position = 0x04;
constexpr std::uint16_t function_press_data = 0x05;
constexpr std::uint16_t function_ratio = 0x0F;

}  // namespace

MouseReading ReadMouse() {
    pc::Registers r;
    r.ax = function_read;
    pc::Interrupt(mouse_interrupt, r);
    // The order follows MouseReading: CX is x, DX is y, BX the button bits.
    return {r.cx, r.dx, r.bx};
}

void SetMousePosition(std::uint16_t x, std::uint16_t y) {
    pc::Registers r;
    r.ax = function_set_position;
    r.cx = x;
    r.dx = y;
    pc::Interrupt(mouse_interrupt, r);
}

std::uint8_t MouseButtonsDown() {
    pc::Registers r;
    r.ax = function_press_data;
    pc::Interrupt(mouse_interrupt, r);
    return r.al();
}

void SetMouseRange(std::uint16_t function, std::uint16_t minimum, std::uint16_t maximum) {
    pc::Registers r;
    // The caller picks the axis: 7 limits x, 8 limits y.
    r.ax = function;
    r.cx = minimum;
    r.dx = maximum;
    pc::Interrupt(mouse_interrupt, r);
}

void SetMouseRatio(std::uint16_t horizontal, std::uint16_t vertical) {
    pc::Registers r;
    r.ax = function_ratio;
    r.cx = horizontal;
    r.dx = vertical;
    pc::Interrupt(mouse_interrupt, r);
}

}  // namespace noughts
