// Set-1 make codes of the keys by name. The cursor and editing keys without
// "Grey" are the keypad's, which send no prefix.
#include "common/host/key_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>

namespace host {

namespace {

// The name is a view, so it must refer to text that outlives the table, as the literals below do.
struct NamedKey {
    std::string_view name;
    std::uint8_t make;
};

// Names must be in lower case, since KeyByName lowers what it looks up. Several names may share a
// code, as ctrl and lctrl do. The count must equal the number of entries: a larger one would leave
// blank entries, whose empty name would match an empty key name.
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

// The names a recording writes, as the README lists them.
constexpr std::array<NamedKey, 39> written_names{{
    {"Esc", 0x01},        {"Minus", 0x0C},      {"Equals", 0x0D}, {"Backspace", 0x0E},
    {"Tab", 0x0F},        {"Enter", 0x1C},      {"LCtrl", 0x1D},  {"LShift", 0x2A},
    {"RShift", 0x36},     {"KpMultiply", 0x37}, {"LAlt", 0x38},   {"Space", 0x39},
    {"CapsLock", 0x3A},   {"F1", 0x3B},         {"F2", 0x3C},     {"F3", 0x3D},
    {"F4", 0x3E},         {"F5", 0x3F},         {"F6", 0x40},     {"F7", 0x41},
    {"F8", 0x42},         {"F9", 0x43},         {"F10", 0x44},    {"NumLock", 0x45},
    {"ScrollLock", 0x46}, {"Home", 0x47},       {"Up", 0x48},     {"PageUp", 0x49},
    {"KpMinus", 0x4A},    {"Left", 0x4B},       {"Kp5", 0x4C},    {"Right", 0x4D},
    {"KpPlus", 0x4E},     {"End", 0x4F},        {"Down", 0x50},   {"PageDown", 0x51},
    {"Insert", 0x52},     {"Delete", 0x53},     {"F11", 0x57},
}};

// Letters in the order of their make codes, row by row.
constexpr std::string_view letter_rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
// A letter's code is its row's start plus its place in the row: 'd' is third in the second row, so
// 0x1E + 2 = 0x20.
constexpr std::uint8_t letter_row_start[] = {0x10, 0x1E, 0x2C};

// Reads "0x1C" as a plain make code and "0xE01C" as the same code with the prefix.
std::optional<KeyCode> RawCode(std::string_view text) {
    if (text.size() < 3 || (text.substr(0, 2) != "0x" && text.substr(0, 2) != "0X"))
        return std::nullopt;
    unsigned value = 0;
    for (char c : text.substr(2)) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
        // The value is tested before it grows, so it never exceeds 0xFFFFF and a long row of
        // digits cannot overflow.
        if (d < 0 || value > 0xFFFF) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    // All the bits above the low byte must be exactly 0xE0, so 0x1E01C does not count as prefixed
    // and fails the range test below.
    const bool extended = (value >> 8) == 0xE0;
    const unsigned make = extended ? value & 0xFF : value;
    // In set 1 the top bit marks a break, so a make code stays within 0x7F.
    if (make == 0 || make > 0x7F) return std::nullopt;
    return KeyCode{static_cast<std::uint8_t>(make), extended};
}

}  // namespace

std::optional<KeyCode> KeyByName(std::string_view name) {
    // Text such as "0x80" that fails as a raw code goes on to the names, matches none and gives
    // nothing.
    if (auto raw = RawCode(name)) return raw;
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool grey = false;
    // The prefix alone is not stripped, as it names no key. "GreyLeft" becomes "left" with the
    // extended flag set, and "Left" is the keypad's key with the same make code.
    if (lower.starts_with("grey") && lower.size() > 4) {
        grey = true;
        lower.erase(0, 4);
    }
    std::optional<std::uint8_t> make;
    // The digit row runs from 1 to 9 and then 0, so '9' is 0x0A and 0 follows at 0x0B.
    if (lower.size() == 1 && lower[0] >= '1' && lower[0] <= '9') make = 0x02 + (lower[0] - '1');
    if (lower == "0") make = 0x0B;
    if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z') {
        for (int row = 0; row < 3; ++row) {
            auto at = letter_rows[row].find(lower[0]);
            if (at != std::string_view::npos)
                make = static_cast<std::uint8_t>(letter_row_start[row] + at);
        }
    }
    // No name in the table is a single character, so this cannot replace a digit or a letter found
    // above.
    for (const NamedKey& k : named_keys)
        if (k.name == lower) make = k.make;
    if (!make) return std::nullopt;
    // The keypad's Enter and slash share their codes with grey keys, which carry the prefix.
    if (lower == "kpenter" || lower == "kpslash") grey = true;
    return KeyCode{*make, grey};
}

// Gives a name that KeyByName turns back into the same key, or the raw code where there is none,
// so that a recorded key reads back unchanged.
std::string KeyName(KeyCode key) {
    std::string name;
    for (const NamedKey& k : written_names)
        if (k.make == key.make) name = k.name;
    if (key.make >= 0x02 && key.make <= 0x0B) name = std::string(1, "1234567890"[key.make - 2]);
    for (int row = 0; row < 3; ++row) {
        // For a code below the row's start the difference wraps to a huge number; the comparison
        // with the start comes first and keeps it from being used.
        const auto at = static_cast<std::size_t>(key.make - letter_row_start[row]);
        if (key.make >= letter_row_start[row] && at < letter_rows[row].size())
            name = std::string(1, static_cast<char>(std::toupper(letter_rows[row][at])));
    }
    if (!name.empty() && key.extended) name = "Grey" + name;
    // The name is used only if it reads back as this very key, prefix included.
    if (!name.empty() && KeyByName(name) == key) return name;
    char raw[16];
    // The form RawCode reads: the prefixed 0x35 has no written name and becomes "0xE035".
    std::snprintf(raw, sizeof raw, key.extended ? "0xE0%02X" : "0x%02X", key.make);
    return raw;
}

}  // namespace host
