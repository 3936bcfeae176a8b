// The keyboard's keys. Set-1 codes: the keys of the original keyboard send their
// make code alone; those the enhanced keyboard added beside them (the grey cursor and
// editing block, grey Enter and slash, the right Ctrl and Alt, the Windows and menu
// keys) send the same code after 0xE0. The keypad's keys are their own codes without
// the prefix, which with Num Lock off are the keypad's Home, Up, PgUp, ... (so a
// script names them so). Print Screen sends its E0 37 alone: the shift codes a real
// keyboard wraps around it are left out, as no program here reads them.
#include "common/host/key_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace host {

namespace {

constexpr KeyCode Plain(std::uint8_t make) {
    return KeyCode{make, false};
}
constexpr KeyCode Grey(std::uint8_t make) {
    return KeyCode{make, true};
}

constexpr KeyInfo table[] = {
    {0x04, Plain(0x1E), "KeyA", "A"},
    {0x05, Plain(0x30), "KeyB", "B"},
    {0x06, Plain(0x2E), "KeyC", "C"},
    {0x07, Plain(0x20), "KeyD", "D"},
    {0x08, Plain(0x12), "KeyE", "E"},
    {0x09, Plain(0x21), "KeyF", "F"},
    {0x0A, Plain(0x22), "KeyG", "G"},
    {0x0B, Plain(0x23), "KeyH", "H"},
    {0x0C, Plain(0x17), "KeyI", "I"},
    {0x0D, Plain(0x24), "KeyJ", "J"},
    {0x0E, Plain(0x25), "KeyK", "K"},
    {0x0F, Plain(0x26), "KeyL", "L"},
    {0x10, Plain(0x32), "KeyM", "M"},
    {0x11, Plain(0x31), "KeyN", "N"},
    {0x12, Plain(0x18), "KeyO", "O"},
    {0x13, Plain(0x19), "KeyP", "P"},
    {0x14, Plain(0x10), "KeyQ", "Q"},
    {0x15, Plain(0x13), "KeyR", "R"},
    {0x16, Plain(0x1F), "KeyS", "S"},
    {0x17, Plain(0x14), "KeyT", "T"},
    {0x18, Plain(0x16), "KeyU", "U"},
    {0x19, Plain(0x2F), "KeyV", "V"},
    {0x1A, Plain(0x11), "KeyW", "W"},
    {0x1B, Plain(0x2D), "KeyX", "X"},
    {0x1C, Plain(0x15), "KeyY", "Y"},
    {0x1D, Plain(0x2C), "KeyZ", "Z"},
    {0x1E, Plain(0x02), "Digit1", "1"},
    {0x1F, Plain(0x03), "Digit2", "2"},
    {0x20, Plain(0x04), "Digit3", "3"},
    {0x21, Plain(0x05), "Digit4", "4"},
    {0x22, Plain(0x06), "Digit5", "5"},
    {0x23, Plain(0x07), "Digit6", "6"},
    {0x24, Plain(0x08), "Digit7", "7"},
    {0x25, Plain(0x09), "Digit8", "8"},
    {0x26, Plain(0x0A), "Digit9", "9"},
    {0x27, Plain(0x0B), "Digit0", "0"},
    {0x28, Plain(0x1C), "Enter", "Enter"},
    {0x29, Plain(0x01), "Escape", "Esc"},
    {0x2A, Plain(0x0E), "Backspace", "Backspace"},
    {0x2B, Plain(0x0F), "Tab", "Tab"},
    {0x2C, Plain(0x39), "Space", "Space"},
    {0x2D, Plain(0x0C), "Minus", "Minus"},
    {0x2E, Plain(0x0D), "Equal", "Equals"},
    {0x2F, Plain(0x1A), "BracketLeft", "LeftBracket"},
    {0x30, Plain(0x1B), "BracketRight", "RightBracket"},
    {0x31, Plain(0x2B), "Backslash", "Backslash"},
    // The key left of Enter on a 102-key keyboard: the same key to the PC, and to a
    // browser, which reports it as Backslash.
    {0x32, Plain(0x2B), "", "Backslash"},
    {0x33, Plain(0x27), "Semicolon", "Semicolon"},
    {0x34, Plain(0x28), "Quote", "Quote"},
    {0x35, Plain(0x29), "Backquote", "Backquote"},
    {0x36, Plain(0x33), "Comma", "Comma"},
    {0x37, Plain(0x34), "Period", "Period"},
    {0x38, Plain(0x35), "Slash", "Slash"},
    {0x39, Plain(0x3A), "CapsLock", "CapsLock"},
    {0x3A, Plain(0x3B), "F1", "F1"},
    {0x3B, Plain(0x3C), "F2", "F2"},
    {0x3C, Plain(0x3D), "F3", "F3"},
    {0x3D, Plain(0x3E), "F4", "F4"},
    {0x3E, Plain(0x3F), "F5", "F5"},
    {0x3F, Plain(0x40), "F6", "F6"},
    {0x40, Plain(0x41), "F7", "F7"},
    {0x41, Plain(0x42), "F8", "F8"},
    {0x42, Plain(0x43), "F9", "F9"},
    {0x43, Plain(0x44), "F10", "F10"},
    {0x44, Plain(0x57), "F11", "F11"},
    {0x45, Plain(0x58), "F12", "F12"},
    {0x46, Grey(0x37), "PrintScreen", "PrintScreen"},
    {0x47, Plain(0x46), "ScrollLock", "ScrollLock"},
    // Pause sends E1 1D 45 E1 9D C5 and no break: no code of the kind the PC's input
    // carries. The host keeps it for itself.
    {0x48, std::nullopt, "Pause", ""},
    {0x49, Grey(0x52), "Insert", "GreyInsert"},
    {0x4A, Grey(0x47), "Home", "GreyHome"},
    {0x4B, Grey(0x49), "PageUp", "GreyPageUp"},
    {0x4C, Grey(0x53), "Delete", "GreyDelete"},
    {0x4D, Grey(0x4F), "End", "GreyEnd"},
    {0x4E, Grey(0x51), "PageDown", "GreyPageDown"},
    {0x4F, Grey(0x4D), "ArrowRight", "GreyRight"},
    {0x50, Grey(0x4B), "ArrowLeft", "GreyLeft"},
    {0x51, Grey(0x50), "ArrowDown", "GreyDown"},
    {0x52, Grey(0x48), "ArrowUp", "GreyUp"},
    {0x53, Plain(0x45), "NumLock", "NumLock"},
    {0x54, Grey(0x35), "NumpadDivide", "KpSlash"},
    {0x55, Plain(0x37), "NumpadMultiply", "KpMultiply"},
    {0x56, Plain(0x4A), "NumpadSubtract", "KpMinus"},
    {0x57, Plain(0x4E), "NumpadAdd", "KpPlus"},
    {0x58, Grey(0x1C), "NumpadEnter", "KpEnter"},
    {0x59, Plain(0x4F), "Numpad1", "End"},
    {0x5A, Plain(0x50), "Numpad2", "Down"},
    {0x5B, Plain(0x51), "Numpad3", "PageDown"},
    {0x5C, Plain(0x4B), "Numpad4", "Left"},
    {0x5D, Plain(0x4C), "Numpad5", "Kp5"},
    {0x5E, Plain(0x4D), "Numpad6", "Right"},
    {0x5F, Plain(0x47), "Numpad7", "Home"},
    {0x60, Plain(0x48), "Numpad8", "Up"},
    {0x61, Plain(0x49), "Numpad9", "PageUp"},
    {0x62, Plain(0x52), "Numpad0", "Insert"},
    {0x63, Plain(0x53), "NumpadDecimal", "Delete"},
    // The key beside the left Shift of a 102-key keyboard.
    {0x64, Plain(0x56), "IntlBackslash", "IntlBackslash"},
    {0x65, Grey(0x5D), "ContextMenu", "Menu"},
    {0xE0, Plain(0x1D), "ControlLeft", "LCtrl"},
    {0xE1, Plain(0x2A), "ShiftLeft", "LShift"},
    {0xE2, Plain(0x38), "AltLeft", "LAlt"},
    {0xE3, Grey(0x5B), "MetaLeft", "LWin"},
    {0xE4, Grey(0x1D), "ControlRight", "RCtrl"},
    {0xE5, Plain(0x36), "ShiftRight", "RShift"},
    {0xE6, Grey(0x38), "AltRight", "RAlt"},
    {0xE7, Grey(0x5C), "MetaRight", "RWin"},
};

// Older browsers' names of the Windows keys.
constexpr std::pair<std::string_view, KeyUsage> dom_aliases[] = {{"OSLeft", hid::left_gui},
                                                                 {"OSRight", hid::right_gui}};
// Names scripts took before the table named the keys.
constexpr std::pair<std::string_view, std::string_view> name_aliases[] = {{"ctrl", "lctrl"},
                                                                          {"alt", "lalt"}};

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<KeyCode> RawCode(std::string_view text) {
    if (text.size() < 3 || (text.substr(0, 2) != "0x" && text.substr(0, 2) != "0X"))
        return std::nullopt;
    unsigned value = 0;
    for (char c : text.substr(2)) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
        if (d < 0 || value > 0xFFFF) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    const bool extended = (value >> 8) == 0xE0;
    const unsigned make = extended ? value & 0xFF : value;
    if (make == 0 || make > 0x7F) return std::nullopt;
    return KeyCode{static_cast<std::uint8_t>(make), extended};
}

std::optional<KeyCode> NamedCode(std::string_view name) {
    for (const auto& [alias, named] : name_aliases)
        if (SameName(name, alias)) name = named;
    for (const KeyInfo& key : table)
        if (!key.name.empty() && SameName(key.name, name)) return key.code;
    return std::nullopt;
}

// The name of the key that sends exactly this code, if it has one.
std::string_view NameOf(KeyCode code) {
    for (const KeyInfo& key : table)
        if (key.code == code && !key.name.empty()) return key.name;
    return {};
}

}  // namespace

std::span<const KeyInfo> Keys() {
    return table;
}

const KeyInfo* KeyOfUsage(KeyUsage usage) {
    const auto at = std::lower_bound(std::begin(table), std::end(table), usage,
                                     [](const KeyInfo& k, KeyUsage u) { return k.usage < u; });
    return at != std::end(table) && at->usage == usage ? at : nullptr;
}

const KeyInfo* KeyOfDomCode(std::string_view code) {
    if (code.empty()) return nullptr;
    for (const auto& [alias, usage] : dom_aliases)
        if (code == alias) return KeyOfUsage(usage);
    for (const KeyInfo& key : table)
        if (key.dom_code == code) return &key;
    return nullptr;
}

std::optional<KeyCode> KeyByName(std::string_view name) {
    if (auto raw = RawCode(name)) return raw;
    if (auto named = NamedCode(name)) return named;
    // "Grey" and a name: that key's code with the prefix.
    if (name.size() > 4 && SameName(name.substr(0, 4), "grey"))
        if (auto named = NamedCode(name.substr(4))) return KeyCode{named->make, true};
    return std::nullopt;
}

std::string KeyName(KeyCode key) {
    if (const std::string_view name = NameOf(key); !name.empty()) return std::string(name);
    if (key.extended)
        if (const std::string_view plain = NameOf({key.make, false});
            !plain.empty() && KeyByName("Grey" + std::string(plain)) == key)
            return "Grey" + std::string(plain);
    char raw[16];
    std::snprintf(raw, sizeof raw, key.extended ? "0xE0%02X" : "0x%02X", key.make);
    return raw;
}

}  // namespace host
