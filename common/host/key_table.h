// The one table of the keyboard's keys, by USB HID usage (keyboard page): for each key
// the set-1 bytes a PC keyboard sends for it, its position as a browser names it
// (KeyboardEvent.code) and its name in scripts. SDL2's scancodes are these usages, so
// the window passes its scancodes on as they are; the page looks its positions up
// here, and the script reader its names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host {

// A set-1 make code, and whether the key sends the 0xE0 prefix before it (the keys the
// enhanced keyboard added beside older ones with the same code).
struct KeyCode {
    std::uint8_t make = 0;
    bool extended = false;
    friend bool operator==(const KeyCode&, const KeyCode&) = default;
};

// A key's usage on the USB HID keyboard page: 0x04 is A, 0x29 Escape, 0xE0 the left
// Control. SDL2's scancodes have the same numbers.
using KeyUsage = std::uint16_t;

struct KeyInfo {
    KeyUsage usage = 0;
    // Nothing for a key that sends the PC no code of its own (Pause).
    std::optional<KeyCode> code;
    // KeyboardEvent.code; empty where browsers report the key by another's position.
    std::string_view dom_code;
    // The name a script gives its code; empty where scripts write the number.
    std::string_view name;
};

// Every key of the table, in the order of their usages.
std::span<const KeyInfo> Keys();
const KeyInfo* KeyOfUsage(KeyUsage usage);
// By KeyboardEvent.code (older browsers' names of the Windows keys too).
const KeyInfo* KeyOfDomCode(std::string_view code);

// The usages the host itself looks at.
namespace hid {
inline constexpr KeyUsage p = 0x13;
inline constexpr KeyUsage enter = 0x28;
inline constexpr KeyUsage f5 = 0x3E;
inline constexpr KeyUsage f7 = 0x40;
inline constexpr KeyUsage f8 = 0x41;
inline constexpr KeyUsage f10 = 0x43;
inline constexpr KeyUsage f11 = 0x44;
inline constexpr KeyUsage f12 = 0x45;
inline constexpr KeyUsage pause = 0x48;
inline constexpr KeyUsage home = 0x4A;
inline constexpr KeyUsage end = 0x4D;
inline constexpr KeyUsage right = 0x4F;
inline constexpr KeyUsage left = 0x50;
inline constexpr KeyUsage left_ctrl = 0xE0;
inline constexpr KeyUsage left_shift = 0xE1;
inline constexpr KeyUsage left_alt = 0xE2;
inline constexpr KeyUsage left_gui = 0xE3;
inline constexpr KeyUsage right_ctrl = 0xE4;
inline constexpr KeyUsage right_shift = 0xE5;
inline constexpr KeyUsage right_alt = 0xE6;
inline constexpr KeyUsage right_gui = 0xE7;
inline constexpr KeyUsage caps_lock = 0x39;
inline constexpr KeyUsage scroll_lock = 0x47;
inline constexpr KeyUsage num_lock = 0x53;
}  // namespace hid

// A key's code by its script name: the table's names, "Ctrl" and "Alt" for the left
// ones, "Grey" before a name for that code with the prefix, or a raw make code (0x01
// to 0x7F, or 0xE001 to 0xE07F with the prefix). Case does not matter.
std::optional<KeyCode> KeyByName(std::string_view name);
// The name KeyByName takes for a code: the table's where it has one, else the number.
std::string KeyName(KeyCode key);

}  // namespace host
