// Host keyboard and mouse events as the PC's input: set-1 key codes with real make
// and break, relative mouse motion, and the host's own hotkey chords taken out.
#pragma once

#include <SDL_events.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/host/window/hotkeys.h"
#include "common/pc/input_event.h"

namespace host {

// The PC's events come out without a time; the host stamps them.
class InputTranslator {
public:
    // A key press or release. A hotkey chord gives no input and names the hotkey;
    // the repeats and the release of its key are taken too.
    Hotkey Key(const SDL_KeyboardEvent& e, std::vector<pc::InputEvent>& out);
    // A button press or release. A press while the mouse is not captured is the
    // host's (it asks for the capture, returning true), and so is its release.
    bool Button(const SDL_MouseButtonEvent& e, bool captured, std::vector<pc::InputEvent>& out);
    void Motion(const SDL_MouseMotionEvent& e, bool captured, std::vector<pc::InputEvent>& out);
    // The window lost the keyboard: every key and button still down is released.
    void ReleaseAll(std::vector<pc::InputEvent>& out);

private:
    // Keys held, by make code (0x80 for the prefixed ones); host keys whose press
    // was a hotkey; buttons held and buttons taken, a bit per pc::MouseButtonId.
    std::array<bool, 256> held_{};
    std::array<bool, SDL_NUM_SCANCODES> taken_{};
    unsigned buttons_held_ = 0;
    unsigned buttons_taken_ = 0;
};

}  // namespace host
