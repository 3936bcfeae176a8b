// The hotkey chords and their actions: Alt+Enter full screen, Ctrl+F5 screenshot,
// Ctrl+F7 recording, Ctrl+F8 saving the run so far, Ctrl+F10 mouse capture.
#include "common/host/window/hotkeys.h"

namespace host {

Hotkey ChordOf(SDL_Scancode scancode, Uint16 modifiers) {
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    if (alt && !ctrl) return scancode == SDL_SCANCODE_RETURN ? Hotkey::FullScreen : Hotkey::None;
    if (!ctrl || alt) return Hotkey::None;
    switch (scancode) {
        case SDL_SCANCODE_F5:
            return Hotkey::Screenshot;
        case SDL_SCANCODE_F7:
            return Hotkey::Recording;
        case SDL_SCANCODE_F8:
            return Hotkey::SaveRun;
        case SDL_SCANCODE_F10:
            return Hotkey::MouseCapture;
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
        case Hotkey::MouseCapture:
            window.ToggleMouseCapture();
            break;
    }
}

}  // namespace host
