// The int 33h mouse driver.
#include "common/pc/mouse_driver.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/pc/pc.h"

namespace pc {

// Keeps the fraction of a pixel for the next motion, so slow movement is not lost. At 16 mickeys
// per 8 pixels, 3 mickeys give 24 / 16 = 1 pixel with 8 left over, and 3 more give 32 / 16 = 2
// with nothing left.
void MouseAxis::Move(std::int32_t mickeys) {
    std::int64_t scaled = static_cast<std::int64_t>(mickeys) * 8 + remainder;
    std::int64_t pixels = scaled / mickeys_per_8_pixels;
    remainder = static_cast<std::int32_t>(scaled - pixels * mickeys_per_8_pixels);
    // The clamp is done in 64 bits, before narrowing, so a huge motion stops at the edge instead
    // of wrapping.
    Set(static_cast<std::int32_t>(std::clamp<std::int64_t>(position + pixels, min, max)));
}

// The limits may come in either order. Setting the position again pulls it inside the new range.
void MouseAxis::SetRange(std::int32_t a, std::int32_t b) {
    min = std::min(a, b);
    max = std::max(a, b);
    Set(position);
}

void MouseAxis::Set(std::int32_t p) {
    position = std::clamp(p, min, max);
}

void MouseDriver::Motion(std::int32_t dx_mickeys, std::int32_t dy_mickeys) {
    x.Move(dx_mickeys);
    y.Move(dy_mickeys);
}

std::int32_t MouseAxis::MickeysTo(std::int32_t target) const {
    // Motion moves by (8 m + remainder) / ratio pixels, truncated: of the counts of
    // mickeys around the exact one, the one that lands nearest the target.
    const std::int64_t goal = std::clamp(target, min, max);
    // Move's formula turned round: eight times the mickeys needed. From 100 to 103 at ratio 16
    // with no remainder this is 48, so the search starts around 6.
    const std::int64_t want = (goal - position) * mickeys_per_8_pixels - remainder;
    const std::int64_t around = want >= 0 ? (want + 7) / 8 : -((-want) / 8);
    std::int64_t best = around, best_miss = -1;
    for (std::int64_t m = around - 1; m <= around + 1; ++m) {
        const std::int64_t moved = (m * 8 + remainder) / mickeys_per_8_pixels;
        const std::int64_t miss = std::abs(position + moved - goal);
        // A best_miss of -1 means nothing has been tried yet. On a tie the smaller motion wins:
        // already on the target at ratio 16, -1, 0 and 1 mickeys all move 0 pixels, and 0 is
        // chosen.
        if (best_miss < 0 || miss < best_miss ||
            (miss == best_miss && std::abs(m) < std::abs(best))) {
            best = m;
            best_miss = miss;
        }
    }
    return static_cast<std::int32_t>(best);
}

// Goes through Motion, so the remainders carry on as for real movement. With a ratio below 8 one
// mickey can move more than a pixel, and the result may be only the nearest reachable position.
void MouseDriver::MoveTo(std::int32_t px, std::int32_t py) {
    Motion(x.MickeysTo(px), y.MickeysTo(py));
}

void MouseDriver::Button(int index, bool down) {
    auto bit = static_cast<std::uint16_t>(1u << index);
    // Only a change from up to down counts as a press; a repeated down for a held button does not.
    if (down && !(buttons & bit)) ++press_count[index];
    buttons = static_cast<std::uint16_t>(down ? buttons | bit : buttons & ~bit);
}

// Returns false for a function it does not handle, which MouseService then reports; the registers
// are left alone.
bool MouseDriver::Call(Registers& r) {
    called = true;
    switch (r.ax) {
        case 0x03:
            r.bx = buttons;
            r.cx = static_cast<std::uint16_t>(x.position);
            r.dx = static_cast<std::uint16_t>(y.position);
            break;
        case 0x04:
            // Registers are read as signed, so 0xFFFF is -1 and is clamped to the low edge, not
            // the high one.
            x.Set(static_cast<std::int16_t>(r.cx));
            y.Set(static_cast<std::int16_t>(r.dx));
            break;
        case 0x05: {
            // Press data for the button in BX; AX is the state of all buttons.
            std::uint16_t which = r.bx < 3 ? r.bx : 0;
            r.ax = buttons;
            r.bx = press_count[which];
            // Reading clears the count, so each call gives the presses since the last one for that
            // button.
            press_count[which] = 0;
            r.cx = static_cast<std::uint16_t>(x.position);
            r.dx = static_cast<std::uint16_t>(y.position);
            break;
        }
        case 0x07:
            x.SetRange(static_cast<std::int16_t>(r.cx), static_cast<std::int16_t>(r.dx));
            break;
        case 0x08:
            y.SetRange(static_cast<std::int16_t>(r.cx), static_cast<std::int16_t>(r.dx));
            break;
        case 0x0F:
            // A ratio of 0 leaves the old one in place, because Move divides by it.
            if (r.cx != 0) x.mickeys_per_8_pixels = r.cx;
            if (r.dx != 0) y.mickeys_per_8_pixels = r.dx;
            // The leftovers were measured against the old ratios, so they are dropped.
            x.remainder = y.remainder = 0;
            break;
        default:
            return false;
    }
    return true;
}

void InstallMouseDriver(Pc& pc) {
    pc.InstallService(0x33, MouseService);
}

void MouseService(Pc& pc, Registers& r) {
    // Position and button reads are polls: a loop of them waits for input.
    if (r.ax == 0x03 || r.ax == 0x05) pc.Poll(PollSource::Mouse);
    if (!pc.mouse.Call(r)) pc.ReportUnmodelled(FunctionName(0x33, r.ax));
}

}  // namespace pc
