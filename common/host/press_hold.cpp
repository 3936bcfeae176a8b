// The hold of presses.
#include "common/host/press_hold.h"

#include <algorithm>

namespace host {

namespace {

// A one-byte scancode with 0x80 set is at most 0xFF, so no button shares a number with a key.
constexpr int first_button = 0x100;

bool IsPress(const pc::InputEvent& e) {
    return e.kind == pc::InputKind::KeyDown || (e.kind == pc::InputKind::MouseButton && e.pressed);
}

}  // namespace

std::optional<PressHold::Control> PressHold::ControlOf(const pc::InputEvent& e) {
    switch (e.kind) {
        case pc::InputKind::KeyDown:
        case pc::InputKind::KeyUp:
            return e.scancode | (e.extended ? 0x80 : 0);
        case pc::InputKind::MouseButton:
            return first_button + static_cast<int>(e.button);
        default:
            return std::nullopt;
    }
}

pc::InputEvent PressHold::Held(const pc::InputEvent& event) {
    const std::optional<Control> control = ControlOf(event);
    if (!control) return event;
    // A control seen for the first time starts as up with both times 0, so its first event is not
    // moved.
    State& state = states_[*control];
    pc::InputEvent e = event;
    // Behind an earlier event of the same control that the hold put later.
    e.time_us = std::max(e.time_us, state.last_us);
    if (IsPress(e)) {
        // A repeat leaves pressed_us alone, so the release is measured from the first press.
        if (!state.down) {
            state.down = true;
            state.pressed_us = e.time_us;
        }
    } else if (state.down) {
        state.down = false;
        // A press and release both at 1000 put the release at 1000 + 14268 + 1 = 15269.
        e.time_us = std::max(e.time_us, EarliestRelease(state.pressed_us));
    }
    // The moved time is kept, not the event's own: after that release, a press made at 2000 is
    // also applied at 15269.
    state.last_us = e.time_us;
    return e;
}

}  // namespace host
