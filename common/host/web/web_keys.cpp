// Browser key positions to set-1 make codes. The positions are those of the USB
// keyboard usages, the same that the desktop window's table starts from.
#include "common/host/web/web_keys.h"

#include <array>

namespace host {

namespace {

// The make code alone does not name a key, so the second member has to say whether the prefix goes
// with it: Plain(0x1C) is Enter and Grey(0x1C) is NumpadEnter. Makes here stay below 0x80, since
// set 1 uses the top bit to mark a release.
constexpr KeyCode Plain(std::uint8_t make) {
    return KeyCode{make, false};
}
constexpr KeyCode Grey(std::uint8_t make) {
    return KeyCode{make, true};
}

// The size is written out and must follow the rows: 83 for makes 0x01 to 0x53, three for 0x56 to
// 0x58 and 20 prefixed ones give 106. One row too many does not compile, but one too few does, and
// leaves a last entry with an empty name that would match an empty code.
constexpr std::array<CodeKey, 106> table{{
    {"Escape", Plain(0x01)},
    {"Digit1", Plain(0x02)},
    {"Digit2", Plain(0x03)},
    {"Digit3", Plain(0x04)},
    {"Digit4", Plain(0x05)},
    {"Digit5", Plain(0x06)},
    {"Digit6", Plain(0x07)},
    {"Digit7", Plain(0x08)},
    {"Digit8", Plain(0x09)},
    {"Digit9", Plain(0x0A)},
    {"Digit0", Plain(0x0B)},
    {"Minus", Plain(0x0C)},
    {"Equal", Plain(0x0D)},
    {"Backspace", Plain(0x0E)},
    {"Tab", Plain(0x0F)},
    {"KeyQ", Plain(0x10)},
    {"KeyW", Plain(0x11)},
    {"KeyE", Plain(0x12)},
    {"KeyR", Plain(0x13)},
    {"KeyT", Plain(0x14)},
    {"KeyY", Plain(0x15)},
    {"KeyU", Plain(0x16)},
    {"KeyI", Plain(0x17)},
    {"KeyO", Plain(0x18)},
    {"KeyP", Plain(0x19)},
    {"BracketLeft", Plain(0x1A)},
    {"BracketRight", Plain(0x1B)},
    {"Enter", Plain(0x1C)},
    {"ControlLeft", Plain(0x1D)},
    {"KeyA", Plain(0x1E)},
    {"KeyS", Plain(0x1F)},
    {"KeyD", Plain(0x20)},
    {"KeyF", Plain(0x21)},
    {"KeyG", Plain(0x22)},
    {"KeyH", Plain(0x23)},
    {"KeyJ", Plain(0x24)},
    {"KeyK", Plain(0x25)},
    {"KeyL", Plain(0x26)},
    {"Semicolon", Plain(0x27)},
    {"Quote", Plain(0x28)},
    {"Backquote", Plain(0x29)},
    {"ShiftLeft", Plain(0x2A)},
    {"Backslash", Plain(0x2B)},
    {"KeyZ", Plain(0x2C)},
    {"KeyX", Plain(0x2D)},
    {"KeyC", Plain(0x2E)},
    {"KeyV", Plain(0x2F)},
    {"KeyB", Plain(0x30)},
    {"KeyN", Plain(0x31)},
    {"KeyM", Plain(0x32)},
    {"Comma", Plain(0x33)},
    {"Period", Plain(0x34)},
    {"Slash", Plain(0x35)},
    {"ShiftRight", Plain(0x36)},
    {"NumpadMultiply", Plain(0x37)},
    {"AltLeft", Plain(0x38)},
    {"Space", Plain(0x39)},
    {"CapsLock", Plain(0x3A)},
    {"F1", Plain(0x3B)},
    {"F2", Plain(0x3C)},
    {"F3", Plain(0x3D)},
    {"F4", Plain(0x3E)},
    {"F5", Plain(0x3F)},
    {"F6", Plain(0x40)},
    {"F7", Plain(0x41)},
    {"F8", Plain(0x42)},
    {"F9", Plain(0x43)},
    {"F10", Plain(0x44)},
    {"NumLock", Plain(0x45)},
    {"ScrollLock", Plain(0x46)},
    {"Numpad7", Plain(0x47)},
    {"Numpad8", Plain(0x48)},
    {"Numpad9", Plain(0x49)},
    {"NumpadSubtract", Plain(0x4A)},
    {"Numpad4", Plain(0x4B)},
    {"Numpad5", Plain(0x4C)},
    {"Numpad6", Plain(0x4D)},
    {"NumpadAdd", Plain(0x4E)},
    {"Numpad1", Plain(0x4F)},
    {"Numpad2", Plain(0x50)},
    {"Numpad3", Plain(0x51)},
    {"Numpad0", Plain(0x52)},
    {"NumpadDecimal", Plain(0x53)},
    // The key beside the left Shift of a 102-key keyboard.
    {"IntlBackslash", Plain(0x56)},
    {"F11", Plain(0x57)},
    {"F12", Plain(0x58)},
    // The keys added by the enhanced keyboard share codes with older keys and tell
    // themselves apart by the prefix.
    {"NumpadEnter", Grey(0x1C)},
    {"ControlRight", Grey(0x1D)},
    {"NumpadDivide", Grey(0x35)},
    {"PrintScreen", Grey(0x37)},
    {"AltRight", Grey(0x38)},
    {"Home", Grey(0x47)},
    {"ArrowUp", Grey(0x48)},
    {"PageUp", Grey(0x49)},
    {"ArrowLeft", Grey(0x4B)},
    {"ArrowRight", Grey(0x4D)},
    {"End", Grey(0x4F)},
    {"ArrowDown", Grey(0x50)},
    {"PageDown", Grey(0x51)},
    {"Insert", Grey(0x52)},
    {"Delete", Grey(0x53)},
    {"MetaLeft", Grey(0x5B)},
    {"MetaRight", Grey(0x5C)},
    {"ContextMenu", Grey(0x5D)},
    // Older browsers' names of the Windows keys.
    {"OSLeft", Grey(0x5B)},
    {"OSRight", Grey(0x5C)},
}};

}  // namespace

// Looks for the whole name, case included, so "ArrowUp" gives 0x48 with the prefix and "Numpad8"
// gives 0x48 without it. The names are unique, so the order of the rows does not change the
// answer; were one repeated, its first row would win.
std::optional<KeyCode> Set1KeyOfCode(std::string_view code) {
    for (const CodeKey& entry : table)
        if (entry.code == code) return entry.key;
    // Names without a row end here, "Pause" among them, so a caller has to test the result before
    // using the key.
    return std::nullopt;
}

// Points into the constant table itself, which lasts as long as the program, so nothing is to be
// freed. Codes can repeat in the range: MetaLeft and OSLeft are both prefixed 0x5B.
const CodeKey* CodeKeysBegin() {
    return table.data();
}

// One past the last row, to be compared with and never read.
const CodeKey* CodeKeysEnd() {
    return table.data() + table.size();
}

}  // namespace host
