// The window hands the core SDL's scancodes as they are, as USB HID usages: SDL's own
// names of its scancodes agree with the keys the core's table gives those usages.
#include <SDL_keyboard.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <string_view>

#include "common/host/key_table.h"

namespace host {
namespace {

// Ties three namings of a key together: SDL's scancode, SDL's own name for it, and the
// browser-style code in the core's key table. The listed keys are looked up by number and by code,
// and both ways must lead to the same entry. The non-US hash key is then checked by itself, and
// last the whole table is walked the other way, to see that SDL has a name for the usages in it.
TEST(SdlScancodes, AreTheUsagesOfTheKeyTable) {
    // SDL's scancode and its name, and the key the core's table should give it.
    struct Case {
        // Used unchanged as the usage number, with no translation table between: SDL numbers its
        // keyboard scancodes after the USB HID keyboard page, where A is 4 in both.
        SDL_Scancode scancode;
        // Compared letter by letter with SDL's answer, so an SDL that renames a key fails here
        // even if the numbers still agree.
        const char* sdl_name;
        // Names the key by its place on the keyboard, which is why it often differs from SDL's
        // name: "Return" is Enter, "Keypad -" is NumpadSubtract.
        std::string_view dom_code;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, "A", "KeyA"},
        {SDL_SCANCODE_Z, "Z", "KeyZ"},
        {SDL_SCANCODE_1, "1", "Digit1"},
        {SDL_SCANCODE_0, "0", "Digit0"},
        {SDL_SCANCODE_RETURN, "Return", "Enter"},
        {SDL_SCANCODE_ESCAPE, "Escape", "Escape"},
        {SDL_SCANCODE_BACKSPACE, "Backspace", "Backspace"},
        {SDL_SCANCODE_TAB, "Tab", "Tab"},
        {SDL_SCANCODE_SPACE, "Space", "Space"},
        {SDL_SCANCODE_MINUS, "-", "Minus"},
        {SDL_SCANCODE_EQUALS, "=", "Equal"},
        {SDL_SCANCODE_LEFTBRACKET, "[", "BracketLeft"},
        {SDL_SCANCODE_RIGHTBRACKET, "]", "BracketRight"},
        {SDL_SCANCODE_BACKSLASH, "\\", "Backslash"},
        {SDL_SCANCODE_SEMICOLON, ";", "Semicolon"},
        {SDL_SCANCODE_APOSTROPHE, "'", "Quote"},
        {SDL_SCANCODE_GRAVE, "`", "Backquote"},
        {SDL_SCANCODE_COMMA, ",", "Comma"},
        {SDL_SCANCODE_PERIOD, ".", "Period"},
        {SDL_SCANCODE_SLASH, "/", "Slash"},
        {SDL_SCANCODE_CAPSLOCK, "CapsLock", "CapsLock"},
        {SDL_SCANCODE_F1, "F1", "F1"},
        {SDL_SCANCODE_F12, "F12", "F12"},
        {SDL_SCANCODE_PRINTSCREEN, "PrintScreen", "PrintScreen"},
        {SDL_SCANCODE_SCROLLLOCK, "ScrollLock", "ScrollLock"},
        {SDL_SCANCODE_PAUSE, "Pause", "Pause"},
        {SDL_SCANCODE_INSERT, "Insert", "Insert"},
        {SDL_SCANCODE_HOME, "Home", "Home"},
        {SDL_SCANCODE_PAGEUP, "PageUp", "PageUp"},
        {SDL_SCANCODE_DELETE, "Delete", "Delete"},
        {SDL_SCANCODE_END, "End", "End"},
        {SDL_SCANCODE_PAGEDOWN, "PageDown", "PageDown"},
        {SDL_SCANCODE_RIGHT, "Right", "ArrowRight"},
        {SDL_SCANCODE_LEFT, "Left", "ArrowLeft"},
        {SDL_SCANCODE_DOWN, "Down", "ArrowDown"},
        {SDL_SCANCODE_UP, "Up", "ArrowUp"},
        {SDL_SCANCODE_NUMLOCKCLEAR, "Numlock", "NumLock"},
        {SDL_SCANCODE_KP_DIVIDE, "Keypad /", "NumpadDivide"},
        {SDL_SCANCODE_KP_MULTIPLY, "Keypad *", "NumpadMultiply"},
        {SDL_SCANCODE_KP_MINUS, "Keypad -", "NumpadSubtract"},
        {SDL_SCANCODE_KP_PLUS, "Keypad +", "NumpadAdd"},
        {SDL_SCANCODE_KP_ENTER, "Keypad Enter", "NumpadEnter"},
        {SDL_SCANCODE_KP_1, "Keypad 1", "Numpad1"},
        {SDL_SCANCODE_KP_5, "Keypad 5", "Numpad5"},
        {SDL_SCANCODE_KP_9, "Keypad 9", "Numpad9"},
        {SDL_SCANCODE_KP_0, "Keypad 0", "Numpad0"},
        {SDL_SCANCODE_KP_PERIOD, "Keypad .", "NumpadDecimal"},
        {SDL_SCANCODE_NONUSBACKSLASH, "", "IntlBackslash"},
        {SDL_SCANCODE_APPLICATION, "Application", "ContextMenu"},
        {SDL_SCANCODE_LCTRL, "Left Ctrl", "ControlLeft"},
        {SDL_SCANCODE_LSHIFT, "Left Shift", "ShiftLeft"},
        {SDL_SCANCODE_LALT, "Left Alt", "AltLeft"},
        {SDL_SCANCODE_LGUI, "Left GUI", "MetaLeft"},
        {SDL_SCANCODE_RCTRL, "Right Ctrl", "ControlRight"},
        {SDL_SCANCODE_RSHIFT, "Right Shift", "ShiftRight"},
        {SDL_SCANCODE_RALT, "Right Alt", "AltRight"},
        {SDL_SCANCODE_RGUI, "Right GUI", "MetaRight"},
    };
    for (const Case& c : cases) {
        // The trace uses this name because SDL's is empty for IntlBackslash and would not tell
        // which case failed.
        SCOPED_TRACE(c.dom_code);
        EXPECT_STREQ(SDL_GetScancodeName(c.scancode), c.sdl_name);
        const KeyInfo* key = KeyOfUsage(static_cast<KeyUsage>(c.scancode));
        // A usage missing from the table comes back as null. Stopping here also keeps two failed
        // lookups from comparing equal below.
        ASSERT_NE(key, nullptr);
        // Compares the pointers: both lookups must find the very same entry, not just two entries
        // with like contents.
        EXPECT_EQ(key, KeyOfDomCode(c.dom_code));
    }
    // The key left of Enter on a 102-key keyboard, which browsers report as Backslash.
    const KeyInfo* hash = KeyOfUsage(SDL_SCANCODE_NONUSHASH);
    ASSERT_NE(hash, nullptr);
    // Only the key codes are compared here, so the hash key may have an entry of its own as long
    // as it sends what Backslash sends.
    EXPECT_EQ(hash->code, KeyOfDomCode("Backslash")->code);
    // Every key of the table is one SDL knows by a name.
    for (const KeyInfo& key : Keys()) {
        if (key.usage == SDL_SCANCODE_NONUSBACKSLASH) continue;  // SDL names it ""
        // SDL returns an empty string, not null, for a scancode it has no name for, so a usage
        // that SDL does not know shows up as "".
        EXPECT_STRNE(SDL_GetScancodeName(static_cast<SDL_Scancode>(key.usage)), "") << key.dom_code;
    }
}

}  // namespace
}  // namespace host
