// Names of the PC keyboard's keys and their set-1 make codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

struct KeyCode {
    std::uint8_t make = 0;
    bool extended = false;  // sent with the 0xE0 prefix
    friend bool operator==(const KeyCode&, const KeyCode&) = default;
};

// Esc, Enter, F1..F12, A..Z, 0..9, Space, LShift, ..., and the keypad's Home, Up, ...;
// "Grey" before a name gives the grey key of that name. Case does not matter.
std::optional<KeyCode> KeyByName(std::string_view name);

}  // namespace host
