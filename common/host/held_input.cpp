/*
 * Turns key and button changes into input events and remembers what is down, so that ReleaseAll
 * can let go of just that.
 */
#include "common/host/held_input.h"

#include <cstdint>

namespace host {

namespace {

constexpr unsigned mouse_buttons = 3;

}  // namespace

void HeldInput::Key(KeyCode key, bool down, std::vector<pc::InputEvent>& out) {
    // The make code must stay below 0x80, since that bit marks an extended key: 0x48 extended
    // takes slot 0xC8, which ReleaseAll splits back.
    bool& held = keys_[key.make | (key.extended ? 0x80u : 0u)];
    // A repeated down still passes as another KeyDown; an up without its down is dropped.
    if (!down && !held) return;
    held = down;
    out.push_back({.kind = down ? pc::InputKind::KeyDown : pc::InputKind::KeyUp,
                   .scancode = key.make,
                   .extended = key.extended});
}

void HeldInput::Button(pc::MouseButtonId button, bool down, std::vector<pc::InputEvent>& out) {
    const unsigned bit = 1u << static_cast<unsigned>(button);
    // Unlike a key's, a repeated down is dropped too, so the flip below always agrees with `down`.
    if (down == ((buttons_ & bit) != 0)) return;
    buttons_ ^= bit;
    out.push_back({.kind = pc::InputKind::MouseButton, .pressed = down, .button = button});
}

void HeldInput::ReleaseAll(std::vector<pc::InputEvent>& out) {
    for (std::size_t slot = 0; slot < keys_.size(); ++slot) {
        if (!keys_[slot]) continue;
        keys_[slot] = false;
        out.push_back({.kind = pc::InputKind::KeyUp,
                       .scancode = static_cast<std::uint8_t>(slot & 0x7F),
                       .extended = (slot & 0x80) != 0});
    }
    for (unsigned id = 0; id < mouse_buttons; ++id) {
        if ((buttons_ & (1u << id)) == 0) continue;
        out.push_back({.kind = pc::InputKind::MouseButton,
                       .pressed = false,
                       .button = static_cast<pc::MouseButtonId>(id)});
    }
    buttons_ = 0;
}

}  // namespace host
