// The window's hotkeys: chords of Ctrl or Alt with a key, so that no key a program
// uses is taken alone (the program sees the Ctrl or Alt, a key in its own right), and
// Pause, which has no code of its own for the PC. The window's own (full screen, the
// mouse mode) act on the window; the rest are the core's.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <string>

#include "common/host/backend.h"

namespace host {

enum class Hotkey : std::uint8_t {
    None,
    FullScreen,
    Screenshot,
    Recording,
    SaveRun,
    MouseMode,
    Pause,
    Slower,
    Faster,
};

// The hotkey a key press with these modifiers makes, if any.
Hotkey ChordOf(SDL_Scancode scancode, Uint16 modifiers);

// What the window itself does on its hotkeys.
class WindowActions {
public:
    virtual void ToggleFullscreen() = 0;
    // Seamless to capture and back; what it did, in one line.
    virtual std::string ToggleMouseMode() = 0;

protected:
    ~WindowActions() = default;
};

void Perform(Hotkey hotkey, WindowActions& window, HostEvents& host);

}  // namespace host
