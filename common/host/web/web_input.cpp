// The page's input to PC input.
#include "common/host/web/web_input.h"

#include <optional>

#include "common/host/web/web_keys.h"

namespace host {

namespace {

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

// The make code fills the low seven bits and the extended flag bit 7, so make 0x1D is slot 0x1D
// plain and 0x9D extended. A make code of 0x80 or more would share slots.
std::size_t SlotOf(KeyCode code) {
    return code.make | (code.extended ? 0x80u : 0u);
}

// Ctrl and Alt held together match no chord, so Ctrl+Alt+F8 goes on to the PC as plain keys.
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
        // Repeats arrive as further downs: only the first toggles, until a release clears the
        // flag.
        const bool first = down && !pause_taken_;
        pause_taken_ = down;
        return first ? PageHotkey::Pause : PageHotkey::None;
    }
    const std::optional<KeyCode> key = Set1KeyOfCode(code);
    if (!key) return PageHotkey::None;
    used = true;
    const std::size_t slot = SlotOf(*key);
    // A key that fired a hotkey stays hidden from the PC through its release, even if Ctrl or Alt
    // lifts first.
    if (taken_[slot]) {
        if (!down) taken_[slot] = false;
        return PageHotkey::None;
    }
    // A repeat starts no hotkey: pressing Ctrl while F8 is already held leaves F8 with the PC.
    if (down && !repeat) {
        const PageHotkey hotkey = ChordOf(code, modifiers);
        if (hotkey != PageHotkey::None) {
            taken_[slot] = true;
            return hotkey;
        }
    }
    // A release of a key pressed before the page had the keyboard is not the PC's.
    held_.Key(*key, down, out);
    return PageHotkey::None;
}

void WebInput::Button(int button, bool down, std::vector<pc::InputEvent>& out) {
    if (const std::optional<pc::MouseButtonId> id = ButtonOf(button)) held_.Button(*id, down, out);
}

void WebInput::ReleaseAll(std::vector<pc::InputEvent>& out) {
    held_.ReleaseAll(out);
    // A slot left set would swallow that key's next press if its release never arrived.
    taken_.fill(false);
    pause_taken_ = false;
}

}  // namespace host
