// The hotkey chords.
#include "common/host/hotkeys.h"

namespace host {

namespace {

constexpr Modifiers ctrl{.ctrl = true};
constexpr Modifiers alt{.alt = true};

// Each entry sets just one modifier and no two entries share both modifier and key, so at most one
// can match a press and their order does not affect the lookup.
constexpr Hotkey chords[] = {
    {alt, hid::enter, HostAction::FullScreen, "Alt+Enter"},
    {alt, hid::p, HostAction::TogglePause, "Alt+P"},
    {ctrl, hid::f5, HostAction::Screenshot, "Ctrl+F5"},
    {ctrl, hid::f7, HostAction::ToggleRecording, "Ctrl+F7"},
    {ctrl, hid::f8, HostAction::SaveRun, "Ctrl+F8"},
    {ctrl, hid::f10, HostAction::MouseMode, "Ctrl+F10"},
    {ctrl, hid::f11, HostAction::Slower, "Ctrl+F11"},
    {ctrl, hid::f12, HostAction::Faster, "Ctrl+F12"},
    {ctrl, hid::left, HostAction::Rewind, "Ctrl+Left"},
    {ctrl, hid::right, HostAction::FastForward, "Ctrl+Right"},
    {ctrl, hid::home, HostAction::ToStart, "Ctrl+Home"},
    {ctrl, hid::end, HostAction::ToNewest, "Ctrl+End"},
};

}  // namespace

// The span views a constant array that lives as long as the program, so callers may keep it.
std::span<const Hotkey> Hotkeys() {
    return chords;
}

std::optional<HostAction> HotkeyOf(KeyUsage key, Modifiers held) {
    // Ctrl+Pause is Break on a PC keyboard; here every Pause is the host's.
    if (key == hid::pause) return HostAction::TogglePause;
    // Both flags are compared for equality, so a modifier that is missing fails as surely as one
    // too many: F5 with nothing held matches no chord.
    for (const Hotkey& chord : chords)
        if (chord.key == key && chord.with.ctrl == held.ctrl && chord.with.alt == held.alt)
            return chord.action;
    return std::nullopt;
}

}  // namespace host
