// The host's hotkeys, one table for the window and the page: chords of Ctrl or Alt
// with a key, so that no key a program uses is taken alone (the program sees the Ctrl
// or Alt, a key in its own right), and Pause, which sends the PC no code of its own
// and is the host's alone or in any chord.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "common/host/backend.h"
#include "common/host/key_table.h"

namespace host {

// Which of the chord's modifiers are held; Shift makes no difference.
struct Modifiers {
    bool ctrl = false;
    bool alt = false;
};

struct Hotkey {
    Modifiers with;
    KeyUsage key = 0;
    HostAction action = HostAction::TogglePause;
    std::string_view keys;  // as people write it: "Ctrl+F5"
};

// Every chord, in the order the help lists them; Pause is not among them.
std::span<const Hotkey> Hotkeys();

// What a press of `key` does with these modifiers held, if it is a hotkey. A chord
// needs its one modifier alone: Ctrl+Alt+F5 is no screenshot.
std::optional<HostAction> HotkeyOf(KeyUsage key, Modifiers held);

}  // namespace host
