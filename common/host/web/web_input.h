// The page's keyboard and mouse as the PC's input: set-1 key codes with real make and
// break, the buttons, and the page's own hotkey chords taken out. Plain C++, so that
// it is tested beside the other backends.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/host/held_input.h"
#include "common/pc/input_event.h"

namespace host {

// The page's hotkeys: only chords that a browser leaves to a page, and none that
// takes alone a key a program uses (the program sees the Ctrl or Alt).
enum class PageHotkey : std::uint8_t {
    None,
    FullScreen,    // Alt+Enter
    SaveRun,       // Ctrl+F8
    MouseCapture,  // Ctrl+F10
    Pause,         // Pause, or Alt+P
};

struct KeyModifiers {
    bool ctrl = false;
    bool alt = false;
};

// The PC's events come out without a time; the core stamps them.
class WebInput {
public:
    // A key press or release at position `code` (KeyboardEvent.code). A hotkey chord
    // gives no input and names the hotkey; the repeats and the release of its key are
    // taken too. Whether the key is the PC's or the page's (the browser should then do
    // nothing with it) is `used`.
    PageHotkey Key(std::string_view code, bool down, bool repeat, KeyModifiers modifiers,
                   std::vector<pc::InputEvent>& out, bool& used);
    // A button (MouseEvent.button: 0 left, 1 middle, 2 right) pressed or released.
    void Button(int button, bool down, std::vector<pc::InputEvent>& out);
    // The page lost the keyboard: every key and button still down is released.
    void ReleaseAll(std::vector<pc::InputEvent>& out);

private:
    HeldInput held_;
    // Keys whose press was a hotkey, by make code (0x80 for the prefixed ones), and
    // Pause, which the PC's keyboard lacks.
    std::array<bool, 256> taken_{};
    bool pause_taken_ = false;
};

}  // namespace host
