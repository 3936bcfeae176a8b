// The one key table against a list of its own, written here from the keyboard: every
// key of a 105-key PC keyboard, its USB HID usage, the position a browser names it by,
// the set-1 bytes it sends and the name a script gives it. Any two entries of the table
// swapped, in any column, fail.
#include "common/host/key_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/pc/pc.h"

namespace host {
namespace {

struct Expected {
    KeyUsage usage;
    const char* dom_code;
    const char* bytes;  // the make code as the keyboard sends it, "E0 48"; "" for none
    const char* name;
};

// Row by row, left to right, as the keys sit on the keyboard.
const Expected keyboard[] = {
    {0x29, "Escape", "01", "Esc"},
    {0x3A, "F1", "3B", "F1"},
    {0x3B, "F2", "3C", "F2"},
    {0x3C, "F3", "3D", "F3"},
    {0x3D, "F4", "3E", "F4"},
    {0x3E, "F5", "3F", "F5"},
    {0x3F, "F6", "40", "F6"},
    {0x40, "F7", "41", "F7"},
    {0x41, "F8", "42", "F8"},
    {0x42, "F9", "43", "F9"},
    {0x43, "F10", "44", "F10"},
    {0x44, "F11", "57", "F11"},
    {0x45, "F12", "58", "F12"},
    {0x46, "PrintScreen", "E0 37", "PrintScreen"},
    {0x47, "ScrollLock", "46", "ScrollLock"},
    {0x48, "Pause", "", ""},

    {0x35, "Backquote", "29", "Backquote"},
    {0x1E, "Digit1", "02", "1"},
    {0x1F, "Digit2", "03", "2"},
    {0x20, "Digit3", "04", "3"},
    {0x21, "Digit4", "05", "4"},
    {0x22, "Digit5", "06", "5"},
    {0x23, "Digit6", "07", "6"},
    {0x24, "Digit7", "08", "7"},
    {0x25, "Digit8", "09", "8"},
    {0x26, "Digit9", "0A", "9"},
    {0x27, "Digit0", "0B", "0"},
    {0x2D, "Minus", "0C", "Minus"},
    {0x2E, "Equal", "0D", "Equals"},
    {0x2A, "Backspace", "0E", "Backspace"},
    {0x49, "Insert", "E0 52", "GreyInsert"},
    {0x4A, "Home", "E0 47", "GreyHome"},
    {0x4B, "PageUp", "E0 49", "GreyPageUp"},
    {0x53, "NumLock", "45", "NumLock"},
    {0x54, "NumpadDivide", "E0 35", "KpSlash"},
    {0x55, "NumpadMultiply", "37", "KpMultiply"},
    {0x56, "NumpadSubtract", "4A", "KpMinus"},

    {0x2B, "Tab", "0F", "Tab"},
    {0x14, "KeyQ", "10", "Q"},
    {0x1A, "KeyW", "11", "W"},
    {0x08, "KeyE", "12", "E"},
    {0x15, "KeyR", "13", "R"},
    {0x17, "KeyT", "14", "T"},
    {0x1C, "KeyY", "15", "Y"},
    {0x18, "KeyU", "16", "U"},
    {0x0C, "KeyI", "17", "I"},
    {0x12, "KeyO", "18", "O"},
    {0x13, "KeyP", "19", "P"},
    {0x2F, "BracketLeft", "1A", "LeftBracket"},
    {0x30, "BracketRight", "1B", "RightBracket"},
    {0x4C, "Delete", "E0 53", "GreyDelete"},
    {0x4D, "End", "E0 4F", "GreyEnd"},
    {0x4E, "PageDown", "E0 51", "GreyPageDown"},
    {0x5F, "Numpad7", "47", "Home"},
    {0x60, "Numpad8", "48", "Up"},
    {0x61, "Numpad9", "49", "PageUp"},
    {0x57, "NumpadAdd", "4E", "KpPlus"},

    {0x39, "CapsLock", "3A", "CapsLock"},
    {0x04, "KeyA", "1E", "A"},
    {0x16, "KeyS", "1F", "S"},
    {0x07, "KeyD", "20", "D"},
    {0x09, "KeyF", "21", "F"},
    {0x0A, "KeyG", "22", "G"},
    {0x0B, "KeyH", "23", "H"},
    {0x0D, "KeyJ", "24", "J"},
    {0x0E, "KeyK", "25", "K"},
    {0x0F, "KeyL", "26", "L"},
    {0x33, "Semicolon", "27", "Semicolon"},
    {0x34, "Quote", "28", "Quote"},
    // Left of Enter on the 105-key keyboard; browsers call its place Backslash.
    {0x32, "Backslash", "2B", "Backslash"},
    {0x28, "Enter", "1C", "Enter"},
    {0x5C, "Numpad4", "4B", "Left"},
    {0x5D, "Numpad5", "4C", "Kp5"},
    {0x5E, "Numpad6", "4D", "Right"},

    {0xE1, "ShiftLeft", "2A", "LShift"},
    {0x64, "IntlBackslash", "56", "IntlBackslash"},
    {0x1D, "KeyZ", "2C", "Z"},
    {0x1B, "KeyX", "2D", "X"},
    {0x06, "KeyC", "2E", "C"},
    {0x19, "KeyV", "2F", "V"},
    {0x05, "KeyB", "30", "B"},
    {0x11, "KeyN", "31", "N"},
    {0x10, "KeyM", "32", "M"},
    {0x36, "Comma", "33", "Comma"},
    {0x37, "Period", "34", "Period"},
    {0x38, "Slash", "35", "Slash"},
    {0xE5, "ShiftRight", "36", "RShift"},
    {0x52, "ArrowUp", "E0 48", "GreyUp"},
    {0x59, "Numpad1", "4F", "End"},
    {0x5A, "Numpad2", "50", "Down"},
    {0x5B, "Numpad3", "51", "PageDown"},
    {0x58, "NumpadEnter", "E0 1C", "KpEnter"},

    {0xE0, "ControlLeft", "1D", "LCtrl"},
    {0xE3, "MetaLeft", "E0 5B", "LWin"},
    {0xE2, "AltLeft", "38", "LAlt"},
    {0x2C, "Space", "39", "Space"},
    {0xE6, "AltRight", "E0 38", "RAlt"},
    {0xE7, "MetaRight", "E0 5C", "RWin"},
    {0x65, "ContextMenu", "E0 5D", "Menu"},
    {0xE4, "ControlRight", "E0 1D", "RCtrl"},
    {0x50, "ArrowLeft", "E0 4B", "GreyLeft"},
    {0x51, "ArrowDown", "E0 50", "GreyDown"},
    {0x4F, "ArrowRight", "E0 4D", "GreyRight"},
    {0x62, "Numpad0", "52", "Insert"},
    {0x63, "NumpadDecimal", "53", "Delete"},
};
static_assert(std::size(keyboard) == 105);

// The backslash key of a 104-key keyboard, above Enter: the same key to the PC.
constexpr Expected us_backslash{0x31, "Backslash", "2B", "Backslash"};

std::string BytesOf(const std::optional<KeyCode>& code) {
    if (!code) return "";
    char text[8];
    std::snprintf(text, sizeof text, code->extended ? "E0 %02X" : "%02X", code->make);
    return text;
}

TEST(KeyTable, EveryKeyOfTheKeyboardByUsagePositionAndName) {
    for (const Expected& e : keyboard) {
        SCOPED_TRACE(e.dom_code);
        const KeyInfo* by_usage = KeyOfUsage(e.usage);
        ASSERT_NE(by_usage, nullptr);
        EXPECT_EQ(BytesOf(by_usage->code), e.bytes);
        EXPECT_EQ(by_usage->name, e.name);
        // The position as a browser reports it gives the same key to the PC.
        const KeyInfo* by_position = KeyOfDomCode(e.dom_code);
        ASSERT_NE(by_position, nullptr);
        EXPECT_EQ(BytesOf(by_position->code), e.bytes);
        if (e.usage != 0x32) {
            EXPECT_EQ(by_position->usage, e.usage);
        }
        if (e.name[0] == '\0') continue;
        // A script's name is that code, and that code is written with that name.
        EXPECT_EQ(BytesOf(KeyByName(e.name)), e.bytes);
        EXPECT_EQ(KeyName(*by_usage->code), e.name);
    }
    const KeyInfo* backslash = KeyOfUsage(us_backslash.usage);
    ASSERT_NE(backslash, nullptr);
    EXPECT_EQ(BytesOf(backslash->code), us_backslash.bytes);
    EXPECT_EQ(backslash->dom_code, us_backslash.dom_code);
}

TEST(KeyTable, HoldsNoKeyTheKeyboardLacks) {
    std::set<KeyUsage> known{us_backslash.usage};
    for (const Expected& e : keyboard) known.insert(e.usage);
    for (const KeyInfo& key : Keys()) EXPECT_TRUE(known.contains(key.usage)) << key.dom_code;
    EXPECT_EQ(Keys().size(), known.size());
    for (const char* code : {"", "F13", "AudioVolumeMute", "Fn", "keya", "Numpad", "IntlYen"})
        EXPECT_EQ(KeyOfDomCode(code), nullptr) << code;
    for (int usage : {0x00, 0x03, 0x66, 0x68, 0xE8, 0xFF})
        EXPECT_EQ(KeyOfUsage(static_cast<KeyUsage>(usage)), nullptr) << usage;
    // Older browsers' names of the Windows keys.
    EXPECT_EQ(KeyOfDomCode("OSLeft"), KeyOfDomCode("MetaLeft"));
    EXPECT_EQ(KeyOfDomCode("OSRight"), KeyOfDomCode("MetaRight"));
}

// Names scripts took before the table named every key still read.
TEST(KeyTable, OlderNamesStillRead) {
    const std::pair<const char*, const char*> names[] = {
        {"Ctrl", "1D"},         {"Alt", "38"},          {"esc", "01"},
        {"GreyEnter", "E0 1C"}, {"GreySlash", "E0 35"}, {"GreyLCtrl", "E0 1D"},
        {"0x1C", "1C"},         {"0xE048", "E0 48"},    {"greyhome", "E0 47"},
    };
    for (const auto& [name, bytes] : names) EXPECT_EQ(BytesOf(KeyByName(name)), bytes) << name;
    for (const char* bad : {"", "Grey", "F13", "Escape", "AA", "GreyX1", "0x80", "0xE080"})
        EXPECT_FALSE(KeyByName(bad)) << bad;
}

std::vector<std::uint8_t> received;

void RecordKeyboardByte() {
    pc::Pc& pc = pc::Pc::Current();
    received.push_back(pc.In(0x60));
    pc.Out(0x20, 0x20);
}

// A press and a release of each key reach the keyboard interrupt as its make code,
// then make + 0x80, each after 0xE0 for a prefixed key.
TEST(KeyTable, PressAndReleaseReachTheKeyboardInterrupt) {
    for (const KeyInfo& key : Keys()) {
        if (!key.code) continue;
        SCOPED_TRACE(key.dom_code);
        pc::Pc pc;
        pc.VectorTable()[0x09] = pc.CodeAddress(RecordKeyboardByte);
        received.clear();
        for (auto [at, kind] :
             {std::pair{1000, pc::InputKind::KeyDown}, std::pair{2000, pc::InputKind::KeyUp}})
            pc.Post({.time_us = static_cast<pc::Micros>(at),
                     .kind = kind,
                     .scancode = key.code->make,
                     .extended = key.code->extended});
        pc.WaitUntil(3000);
        std::vector<std::uint8_t> expected;
        if (key.code->extended) expected.push_back(0xE0);
        expected.push_back(key.code->make);
        if (key.code->extended) expected.push_back(0xE0);
        expected.push_back(static_cast<std::uint8_t>(key.code->make + 0x80));
        EXPECT_EQ(received, expected);
    }
}

}  // namespace
}  // namespace host
