// Names of the PC keyboard's keys and their set-1 make codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct KeyCode {
    std::uint8_t make = 0;
    bool extended = false;  // sent with the 0xE0 prefix
    friend bool operator==(const KeyCode&, const KeyCode&) = default;
};

// Esc, Enter, F1..F12, A..Z, 0..9, Space, LShift, ..., and the keypad's Home, Up, ...;
// "Grey" before a name gives the grey key of that name. Case does not matter. A
// number is a raw make code: 0x01 to 0x7F, or 0xE001 to 0xE07F with the prefix.
std::optional<KeyCode> KeyByName(std::string_view name);
// The name KeyByName takes for a key: its own where it has one, else the number.
std::string KeyName(KeyCode key);

}  // namespace host
