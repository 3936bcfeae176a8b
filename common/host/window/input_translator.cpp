// Host input to PC input.
#include "common/host/window/input_translator.h"

#include <algorithm>
#include <optional>

#include "common/host/scale/picture_scaler.h"
#include "common/host/window/scancodes.h"

namespace host {

namespace {

// A button the PC has no counterpart for, such as a side button, gives nothing, and Button then
// drops its press and release alike.
std::optional<pc::MouseButtonId> ButtonOf(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return pc::MouseButtonId::Left;
        case SDL_BUTTON_RIGHT:
            return pc::MouseButtonId::Right;
        case SDL_BUTTON_MIDDLE:
            return pc::MouseButtonId::Middle;
        default:
            return std::nullopt;
    }
}

// a / b rounded towards minus infinity, for b > 0.
long FloorDivide(long a, long b) {
    // Plain division rounds towards zero and would put points just left of or above the picture in
    // pixel 0. With a = -1 and b = 3 this gives -((1 + 2) / 3) = -1.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

PicturePoint PicturePixelAt(int window_x, int window_y, int window_width, int window_height,
                            int picture_width, int picture_height) {
    // In a 1000x600 window the 4:3 picture is 800 wide and starts at x = 100, so window x 99 over
    // a 320-pixel picture gives floor(-320 / 800) = -1, a point in the bar.
    const ScreenRect rect = Letterbox(window_width, window_height);
    // An empty rectangle would divide by zero below; -1 marks a point outside, as in the bars.
    if (rect.width == 0 || rect.height == 0) return {-1, -1};
    return {static_cast<int>(
                FloorDivide(static_cast<long>(window_x - rect.x) * picture_width, rect.width)),
            static_cast<int>(
                FloorDivide(static_cast<long>(window_y - rect.y) * picture_height, rect.height))};
}

Hotkey InputTranslator::Key(const SDL_KeyboardEvent& e, std::vector<pc::InputEvent>& out) {
    const SDL_Scancode scancode = e.keysym.scancode;
    const bool down = e.type == SDL_KEYDOWN;
    // The scancode indexes taken_, so the range must hold before the lookup.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return Hotkey::None;
    // Looked up before the chord, so the key's release is swallowed even when Ctrl or Alt was let
    // go first.
    if (taken_[scancode]) {
        if (!down) taken_[scancode] = false;
        return Hotkey::None;
    }
    // Only a fresh press can make a chord: a key already held when Ctrl goes down keeps repeating
    // as the program's key.
    if (down && e.repeat == 0) {
        const Hotkey hotkey = ChordOf(scancode, e.keysym.mod);
        if (hotkey != Hotkey::None) {
            taken_[scancode] = true;
            return hotkey;
        }
    }
    const std::optional<KeyCode> code = Set1Key(scancode);
    if (!code) return Hotkey::None;
    // A release of a key pressed before the window had the keyboard is not the PC's.
    held_.Key(*code, down, out);
    return Hotkey::None;
}

bool InputTranslator::Button(const SDL_MouseButtonEvent& e, bool program_has_buttons,
                             std::vector<pc::InputEvent>& out) {
    const std::optional<pc::MouseButtonId> id = ButtonOf(e.button);
    if (!id) return false;
    const unsigned bit = 1u << static_cast<unsigned>(*id);
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    if (down && !program_has_buttons) {
        buttons_taken_ |= bit;
        return true;
    }
    // The press decides whose release this is, not program_has_buttons, which may have changed in
    // between.
    if (!down && (buttons_taken_ & bit) != 0) {
        buttons_taken_ &= ~bit;
        return false;
    }
    held_.Button(*id, down, out);
    return false;
}

void InputTranslator::Motion(const SDL_MouseMotionEvent& e, bool captured,
                             std::vector<pc::InputEvent>& out) {
    if (!captured || (e.xrel == 0 && e.yrel == 0)) return;
    out.push_back({.kind = pc::InputKind::MouseMove, .x = e.xrel, .y = e.yrel});
}

void InputTranslator::PointTo(PicturePoint at, int picture_width, int picture_height,
                              std::vector<pc::InputEvent>& out) {
    if (picture_width <= 0 || picture_height <= 0) return;
    // Clamping comes before the comparison, so moving further out into a bar sends nothing new.
    // For a width of 320, x = -1 becomes 0 and 320 becomes 319.
    at.x = std::clamp(at.x, 0, picture_width - 1);
    at.y = std::clamp(at.y, 0, picture_height - 1);
    // Host motion within one picture pixel moves the program's pointer nowhere, and
    // would only lengthen a recording.
    if (pointed_ == at) return;
    pointed_ = at;
    out.push_back({.kind = pc::InputKind::MouseTo, .x = at.x, .y = at.y});
}

void InputTranslator::ReleaseAll(std::vector<pc::InputEvent>& out) {
    held_.ReleaseAll(out);
    // The host's marks go too: a mark left in taken_ would swallow the key's next press if its
    // release never reached the window.
    buttons_taken_ = 0;
    taken_.fill(false);
}

}  // namespace host
