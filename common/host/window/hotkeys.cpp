// The hotkeys and their actions: Alt+Enter full screen, Pause or Alt+P pause, Ctrl+F5
// screenshot, Ctrl+F7 recording, Ctrl+F8 saving the run so far, Ctrl+F10 the mouse
// mode, Ctrl+F11 and Ctrl+F12 slower and faster.
#include "common/host/window/hotkeys.h"

namespace host {

Hotkey ChordOf(SDL_Scancode scancode, Uint16 modifiers) {
    // Pause has no make and break codes of its own on the PC's keyboard and is never
    // sent to the PC: the key is the host's, alone or with any modifier (Ctrl+Pause
    // is Break).
    if (scancode == SDL_SCANCODE_PAUSE) return Hotkey::Pause;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    if (alt && !ctrl) {
        switch (scancode) {
            case SDL_SCANCODE_RETURN:
                return Hotkey::FullScreen;
            case SDL_SCANCODE_P:
                return Hotkey::Pause;
            default:
                return Hotkey::None;
        }
    }
    if (!ctrl || alt) return Hotkey::None;
    switch (scancode) {
        case SDL_SCANCODE_F5:
            return Hotkey::Screenshot;
        case SDL_SCANCODE_F7:
            return Hotkey::Recording;
        case SDL_SCANCODE_F8:
            return Hotkey::SaveRun;
        case SDL_SCANCODE_F10:
            return Hotkey::MouseMode;
        case SDL_SCANCODE_F11:
            return Hotkey::Slower;
        case SDL_SCANCODE_F12:
            return Hotkey::Faster;
        default:
            return Hotkey::None;
    }
}

void Perform(Hotkey hotkey, WindowActions& window, HostEvents& host) {
    switch (hotkey) {
        case Hotkey::None:
            break;
        case Hotkey::FullScreen:
            window.ToggleFullscreen();
            break;
        case Hotkey::Screenshot:
            host.Action(HostAction::Screenshot);
            break;
        case Hotkey::Recording:
            host.Action(HostAction::ToggleRecording);
            break;
        case Hotkey::SaveRun:
            host.Action(HostAction::SaveRun);
            break;
        case Hotkey::MouseMode:
            host.Say(window.ToggleMouseMode());
            break;
        case Hotkey::Pause:
            host.Action(HostAction::TogglePause);
            break;
        case Hotkey::Slower:
            host.Action(HostAction::Slower);
            break;
        case Hotkey::Faster:
            host.Action(HostAction::Faster);
            break;
    }
}

}  // namespace host
