// Set-1 make codes of the keys by name. The cursor and editing keys without
// "Grey" are the keypad's, which send no prefix.
#include "common/host/key_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace host {

namespace {

struct NamedKey {
    std::string_view name;
    std::uint8_t make;
};

constexpr std::array<NamedKey, 44> named_keys{{
    {"esc", 0x01},    {"minus", 0x0C},    {"equals", 0x0D},     {"backspace", 0x0E},
    {"tab", 0x0F},    {"enter", 0x1C},    {"lctrl", 0x1D},      {"ctrl", 0x1D},
    {"lshift", 0x2A}, {"rshift", 0x36},   {"kpmultiply", 0x37}, {"lalt", 0x38},
    {"alt", 0x38},    {"space", 0x39},    {"capslock", 0x3A},   {"f1", 0x3B},
    {"f2", 0x3C},     {"f3", 0x3D},       {"f4", 0x3E},         {"f5", 0x3F},
    {"f6", 0x40},     {"f7", 0x41},       {"f8", 0x42},         {"f9", 0x43},
    {"f10", 0x44},    {"numlock", 0x45},  {"scrolllock", 0x46}, {"home", 0x47},
    {"up", 0x48},     {"pageup", 0x49},   {"kpminus", 0x4A},    {"left", 0x4B},
    {"kp5", 0x4C},    {"right", 0x4D},    {"kpplus", 0x4E},     {"end", 0x4F},
    {"down", 0x50},   {"pagedown", 0x51}, {"insert", 0x52},     {"delete", 0x53},
    {"f11", 0x57},    {"f12", 0x58},      {"kpslash", 0x35},    {"kpenter", 0x1C},
}};

// Letters in the order of their make codes, row by row.
constexpr std::string_view letter_rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr std::uint8_t letter_row_start[] = {0x10, 0x1E, 0x2C};

}  // namespace

std::optional<KeyCode> KeyByName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool grey = false;
    if (lower.starts_with("grey") && lower.size() > 4) {
        grey = true;
        lower.erase(0, 4);
    }
    std::optional<std::uint8_t> make;
    if (lower.size() == 1 && lower[0] >= '1' && lower[0] <= '9') make = 0x02 + (lower[0] - '1');
    if (lower == "0") make = 0x0B;
    if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z') {
        for (int row = 0; row < 3; ++row) {
            auto at = letter_rows[row].find(lower[0]);
            if (at != std::string_view::npos)
                make = static_cast<std::uint8_t>(letter_row_start[row] + at);
        }
    }
    for (const NamedKey& k : named_keys)
        if (k.name == lower) make = k.make;
    if (!make) return std::nullopt;
    // The keypad's Enter and slash share their codes with grey keys, which carry the prefix.
    if (lower == "kpenter" || lower == "kpslash") grey = true;
    return KeyCode{*make, grey};
}

}  // namespace host
