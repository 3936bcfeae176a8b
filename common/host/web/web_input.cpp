// The page's input to PC input.
#include "common/host/web/web_input.h"

#include <optional>

#include "common/host/web/web_keys.h"

namespace host {

namespace {

constexpr unsigned mouse_buttons = 3;

std::optional<pc::MouseButtonId> ButtonOf(int button) {
    switch (button) {
        case 0:
            return pc::MouseButtonId::Left;
        case 1:
            return pc::MouseButtonId::Middle;
        case 2:
            return pc::MouseButtonId::Right;
        default:
            return std::nullopt;
    }
}

std::size_t SlotOf(KeyCode code) {
    return code.make | (code.extended ? 0x80u : 0u);
}

PageHotkey ChordOf(std::string_view code, KeyModifiers m) {
    if (m.alt && !m.ctrl) {
        if (code == "Enter") return PageHotkey::FullScreen;
        if (code == "KeyP") return PageHotkey::Pause;
        return PageHotkey::None;
    }
    if (!m.ctrl || m.alt) return PageHotkey::None;
    if (code == "F8") return PageHotkey::SaveRun;
    if (code == "F10") return PageHotkey::MouseCapture;
    return PageHotkey::None;
}

}  // namespace

PageHotkey WebInput::Key(std::string_view code, bool down, bool repeat, KeyModifiers modifiers,
                         std::vector<pc::InputEvent>& out, bool& used) {
    used = false;
    // Pause has no make code of its own on a PC keyboard; the page takes it whole.
    if (code == "Pause") {
        used = true;
        const bool first = down && !pause_taken_;
        pause_taken_ = down;
        return first ? PageHotkey::Pause : PageHotkey::None;
    }
    const std::optional<KeyCode> key = Set1KeyOfCode(code);
    if (!key) return PageHotkey::None;
    used = true;
    const std::size_t slot = SlotOf(*key);
    if (taken_[slot]) {
        if (!down) taken_[slot] = false;
        return PageHotkey::None;
    }
    if (down && !repeat) {
        const PageHotkey hotkey = ChordOf(code, modifiers);
        if (hotkey != PageHotkey::None) {
            taken_[slot] = true;
            return hotkey;
        }
    }
    bool& held = held_[slot];
    // A release of a key pressed before the page had the keyboard is not the PC's.
    if (!down && !held) return PageHotkey::None;
    held = down;
    out.push_back({.kind = down ? pc::InputKind::KeyDown : pc::InputKind::KeyUp,
                   .scancode = key->make,
                   .extended = key->extended});
    return PageHotkey::None;
}

void WebInput::Button(int button, bool down, std::vector<pc::InputEvent>& out) {
    const std::optional<pc::MouseButtonId> id = ButtonOf(button);
    if (!id) return;
    const unsigned bit = 1u << static_cast<unsigned>(*id);
    if (!down && (buttons_held_ & bit) == 0) return;
    if (down && (buttons_held_ & bit) != 0) return;
    buttons_held_ = down ? buttons_held_ | bit : buttons_held_ & ~bit;
    out.push_back({.kind = pc::InputKind::MouseButton, .pressed = down, .button = *id});
}

void WebInput::ReleaseAll(std::vector<pc::InputEvent>& out) {
    for (std::size_t slot = 0; slot < held_.size(); ++slot) {
        if (!held_[slot]) continue;
        held_[slot] = false;
        out.push_back({.kind = pc::InputKind::KeyUp,
                       .scancode = static_cast<std::uint8_t>(slot & 0x7F),
                       .extended = (slot & 0x80) != 0});
    }
    for (unsigned id = 0; id < mouse_buttons; ++id) {
        if ((buttons_held_ & (1u << id)) == 0) continue;
        out.push_back({.kind = pc::InputKind::MouseButton,
                       .pressed = false,
                       .button = static_cast<pc::MouseButtonId>(id)});
    }
    buttons_held_ = 0;
    taken_.fill(false);
    pause_taken_ = false;
}

}  // namespace host
