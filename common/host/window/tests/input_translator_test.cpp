// Host key and mouse events as the PC's input, with the hotkeys taken out.
#include "common/host/window/input_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

SDL_KeyboardEvent KeyEvent(bool down, SDL_Scancode key, Uint16 modifiers = KMOD_NONE,
                           bool repeat = false) {
    SDL_KeyboardEvent e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.repeat = repeat ? 1 : 0;
    e.keysym.scancode = key;
    e.keysym.mod = modifiers;
    return e;
}

SDL_MouseButtonEvent ButtonEvent(bool down, Uint8 button) {
    SDL_MouseButtonEvent e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button = button;
    return e;
}

// The bytes the keyboard sends for a run of key events, as text: "E0 48 E0 C8".
std::string Bytes(const std::vector<pc::InputEvent>& events) {
    std::string text;
    char byte[8];
    for (const pc::InputEvent& e : events) {
        if (e.kind != pc::InputKind::KeyDown && e.kind != pc::InputKind::KeyUp) {
            text += "(not a key) ";
            continue;
        }
        if (e.extended) text += "E0 ";
        std::snprintf(byte, sizeof byte, "%02X ",
                      e.kind == pc::InputKind::KeyUp ? e.scancode | 0x80 : e.scancode);
        text += byte;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

TEST(InputTranslator, KeysGiveMakeRepeatsAndBreak) {
    InputTranslator input;
    std::vector<pc::InputEvent> out;
    input.Key(KeyEvent(true, SDL_SCANCODE_UP), out);
    input.Key(KeyEvent(true, SDL_SCANCODE_UP, KMOD_NONE, true), out);
    input.Key(KeyEvent(true, SDL_SCANCODE_UP, KMOD_NONE, true), out);
    input.Key(KeyEvent(false, SDL_SCANCODE_UP), out);
    input.Key(KeyEvent(true, SDL_SCANCODE_KP_8), out);
    input.Key(KeyEvent(false, SDL_SCANCODE_KP_8), out);
    EXPECT_EQ(Bytes(out), "E0 48 E0 48 E0 48 E0 C8 48 C8");
}

// A release whose press the window never saw (the key went down in another window).
TEST(InputTranslator, AReleaseWithoutAPressIsDropped) {
    InputTranslator input;
    std::vector<pc::InputEvent> out;
    input.Key(KeyEvent(false, SDL_SCANCODE_A), out);
    input.Key(KeyEvent(false, SDL_SCANCODE_PAUSE), out);
    EXPECT_EQ(Bytes(out), "");
}

TEST(InputTranslator, HotkeyChordsNeverReachThePc) {
    struct Case {
        const char* name;
        Uint16 modifiers;
        SDL_Scancode key;
        Hotkey hotkey;
    };
    const Case cases[] = {
        {"Alt+Enter", KMOD_LALT, SDL_SCANCODE_RETURN, Hotkey::FullScreen},
        {"AltGr+Enter", KMOD_RALT, SDL_SCANCODE_RETURN, Hotkey::FullScreen},
        {"Ctrl+F5", KMOD_LCTRL, SDL_SCANCODE_F5, Hotkey::Screenshot},
        {"Ctrl+F7", KMOD_RCTRL, SDL_SCANCODE_F7, Hotkey::Recording},
        {"Ctrl+F8", KMOD_LCTRL, SDL_SCANCODE_F8, Hotkey::SaveRun},
        {"Ctrl+F10", KMOD_LCTRL, SDL_SCANCODE_F10, Hotkey::MouseMode},
        {"Ctrl+F11", KMOD_LCTRL, SDL_SCANCODE_F11, Hotkey::Slower},
        {"Ctrl+F12", KMOD_RCTRL, SDL_SCANCODE_F12, Hotkey::Faster},
        {"Alt+P", KMOD_LALT, SDL_SCANCODE_P, Hotkey::Pause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputTranslator input;
        std::vector<pc::InputEvent> out;
        EXPECT_EQ(input.Key(KeyEvent(true, c.key, c.modifiers), out), c.hotkey);
        // Held on, then let go after the modifier: still the host's.
        EXPECT_EQ(input.Key(KeyEvent(true, c.key, c.modifiers, true), out), Hotkey::None);
        EXPECT_EQ(input.Key(KeyEvent(true, c.key, KMOD_NONE, true), out), Hotkey::None);
        EXPECT_EQ(input.Key(KeyEvent(false, c.key), out), Hotkey::None);
        EXPECT_EQ(Bytes(out), "");
        // The same key on its own afterwards is the program's again.
        input.Key(KeyEvent(true, c.key), out);
        input.Key(KeyEvent(false, c.key), out);
        EXPECT_EQ(out.size(), 2u);
    }
}

// Pause sends the PC nothing, so it is the host's alone and in any chord; its repeats
// and its release are taken with it.
TEST(InputTranslator, PauseIsTheHostsAloneOrWithAnyModifier) {
    for (Uint16 modifiers : {KMOD_NONE, KMOD_LCTRL, KMOD_LALT, KMOD_LSHIFT}) {
        SCOPED_TRACE(modifiers);
        InputTranslator input;
        std::vector<pc::InputEvent> out;
        EXPECT_EQ(input.Key(KeyEvent(true, SDL_SCANCODE_PAUSE, modifiers), out), Hotkey::Pause);
        EXPECT_EQ(input.Key(KeyEvent(true, SDL_SCANCODE_PAUSE, modifiers, true), out),
                  Hotkey::None);
        EXPECT_EQ(input.Key(KeyEvent(false, SDL_SCANCODE_PAUSE, modifiers), out), Hotkey::None);
        EXPECT_EQ(input.Key(KeyEvent(true, SDL_SCANCODE_PAUSE, modifiers), out), Hotkey::Pause);
        EXPECT_TRUE(out.empty());
    }
}

// Keys a program uses are never taken, with or without modifiers that make no chord.
TEST(InputTranslator, NoOtherKeyIsTaken) {
    struct Case {
        Uint16 modifiers;
        SDL_Scancode key;
        const char* bytes;
    };
    const Case cases[] = {
        {KMOD_NONE, SDL_SCANCODE_F5, "3F BF"},
        {KMOD_NONE, SDL_SCANCODE_F10, "44 C4"},
        {KMOD_NONE, SDL_SCANCODE_RETURN, "1C 9C"},
        {KMOD_LALT, SDL_SCANCODE_F5, "3F BF"},
        {KMOD_LCTRL, SDL_SCANCODE_RETURN, "1C 9C"},
        {KMOD_LCTRL | KMOD_LALT, SDL_SCANCODE_F5, "3F BF"},
        {KMOD_LCTRL, SDL_SCANCODE_F1, "3B BB"},
        {KMOD_LALT, SDL_SCANCODE_KP_ENTER, "E0 1C E0 9C"},
        {KMOD_LSHIFT, SDL_SCANCODE_F7, "41 C1"},
        {KMOD_LCTRL, SDL_SCANCODE_ESCAPE, "01 81"},
        {KMOD_NONE, SDL_SCANCODE_P, "19 99"},
        {KMOD_LCTRL, SDL_SCANCODE_P, "19 99"},
        {KMOD_LCTRL | KMOD_LALT, SDL_SCANCODE_P, "19 99"},
        {KMOD_NONE, SDL_SCANCODE_F11, "57 D7"},
        {KMOD_NONE, SDL_SCANCODE_F12, "58 D8"},
        {KMOD_LALT, SDL_SCANCODE_F12, "58 D8"},
        {KMOD_NONE, SDL_SCANCODE_SPACE, "39 B9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        InputTranslator input;
        std::vector<pc::InputEvent> out;
        EXPECT_EQ(input.Key(KeyEvent(true, c.key, c.modifiers), out), Hotkey::None);
        input.Key(KeyEvent(false, c.key, c.modifiers), out);
        EXPECT_EQ(Bytes(out), c.bytes);
    }
}

TEST(InputTranslator, FocusLossReleasesEveryKeyAndButtonStillDown) {
    InputTranslator input;
    std::vector<pc::InputEvent> out;
    input.Key(KeyEvent(true, SDL_SCANCODE_LSHIFT), out);
    input.Key(KeyEvent(true, SDL_SCANCODE_RIGHT), out);
    input.Key(KeyEvent(true, SDL_SCANCODE_A), out);
    input.Key(KeyEvent(false, SDL_SCANCODE_A), out);
    input.Button(ButtonEvent(true, SDL_BUTTON_RIGHT), true, out);
    out.clear();
    input.ReleaseAll(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(Bytes({out[0], out[1]}), "AA E0 CD");
    EXPECT_EQ(out[2].kind, pc::InputKind::MouseButton);
    EXPECT_EQ(out[2].button, pc::MouseButtonId::Right);
    EXPECT_FALSE(out[2].pressed);
    // Their releases, when the window sees them later, are not sent twice.
    out.clear();
    input.Key(KeyEvent(false, SDL_SCANCODE_RIGHT), out);
    input.Button(ButtonEvent(false, SDL_BUTTON_RIGHT), true, out);
    EXPECT_TRUE(out.empty());
}

// Capture mode before the capture: the click that takes it is the host's.
TEST(InputTranslator, TheClickThatCapturesTheMouseIsTheHosts) {
    InputTranslator input;
    std::vector<pc::InputEvent> out;
    EXPECT_TRUE(input.Button(ButtonEvent(true, SDL_BUTTON_LEFT), false, out));
    EXPECT_FALSE(input.Button(ButtonEvent(false, SDL_BUTTON_LEFT), true, out));
    EXPECT_TRUE(out.empty());
    // Captured, the buttons are the program's.
    for (int button : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE}) {
        EXPECT_FALSE(input.Button(ButtonEvent(true, static_cast<Uint8>(button)), true, out));
        EXPECT_FALSE(input.Button(ButtonEvent(false, static_cast<Uint8>(button)), true, out));
    }
    input.Button(ButtonEvent(true, SDL_BUTTON_X1), true, out);  // the PC's mouse has three
    ASSERT_EQ(out.size(), 6u);
    const pc::MouseButtonId ids[] = {pc::MouseButtonId::Left, pc::MouseButtonId::Right,
                                     pc::MouseButtonId::Middle};
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].kind, pc::InputKind::MouseButton);
        EXPECT_EQ(out[i].button, ids[i / 2]);
        EXPECT_EQ(out[i].pressed, i % 2 == 0);
    }
}

TEST(InputTranslator, MotionIsRelativeAndOnlyWhileCaptured) {
    InputTranslator input;
    std::vector<pc::InputEvent> out;
    SDL_MouseMotionEvent e{};
    e.type = SDL_MOUSEMOTION;
    e.xrel = -7;
    e.yrel = 3;
    input.Motion(e, false, out);
    EXPECT_TRUE(out.empty());
    input.Motion(e, true, out);
    e.xrel = e.yrel = 0;
    input.Motion(e, true, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, pc::InputKind::MouseMove);
    EXPECT_EQ(out[0].x, -7);
    EXPECT_EQ(out[0].y, 3);
}

// The picture letterboxed in the window: a window point to the picture pixel under it.
TEST(PicturePixelAt, GoesThroughTheLetterbox) {
    struct Case {
        int x, y, window_width, window_height, picture_width, picture_height;
        PicturePoint expected;
    };
    const Case cases[] = {
        // 960x720: 3 window pixels a column, 3.6 a row.
        {0, 0, 960, 720, 320, 200, {0, 0}},
        {2, 3, 960, 720, 320, 200, {0, 0}},
        {3, 4, 960, 720, 320, 200, {1, 1}},
        {959, 719, 960, 720, 320, 200, {319, 199}},
        {480, 360, 960, 720, 320, 200, {160, 100}},
        // 1280x1024 holds 1280x960 from row 32: the bars are outside the picture.
        {640, 31, 1280, 1024, 320, 200, {160, -1}},
        {640, 32, 1280, 1024, 320, 200, {160, 0}},
        {640, 992, 1280, 1024, 320, 200, {160, 200}},
        // 1600x900 holds 1200x900 from column 200.
        {199, 450, 1600, 900, 320, 200, {-1, 100}},
        {200, 450, 1600, 900, 320, 200, {0, 100}},
        {1400, 450, 1600, 900, 320, 200, {320, 100}},
        // Text mode's 720x400 in 960x720.
        {959, 0, 960, 720, 720, 400, {719, 0}},
        {4, 9, 960, 720, 720, 400, {3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " in " +
                     std::to_string(c.window_width) + "x" + std::to_string(c.window_height));
        EXPECT_EQ(PicturePixelAt(c.x, c.y, c.window_width, c.window_height, c.picture_width,
                                 c.picture_height),
                  c.expected);
    }
}

// Seamless: the pointer goes to each picture pixel once, clamped to the picture; motion
// within one pixel sends nothing.
TEST(InputTranslator, PointsToEachPicturePixelOnce) {
    InputTranslator input;
    std::vector<pc::InputEvent> out;
    const PicturePoint path[] = {{10, 20}, {10, 20}, {11, 20},   {-5, 20},
                                 {-9, 20}, {0, 20},  {400, 250}, {319, 199}};
    for (PicturePoint p : path) input.PointTo(p, 320, 200, out);
    const PicturePoint sent[] = {{10, 20}, {11, 20}, {0, 20}, {319, 199}};
    ASSERT_EQ(out.size(), std::size(sent));
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].kind, pc::InputKind::MouseTo);
        EXPECT_EQ((PicturePoint{out[i].x, out[i].y}), sent[i]) << i;
    }
    // Forgotten (the mode changed), the same pixel is sent again.
    out.clear();
    input.ForgetPoint();
    input.PointTo({319, 199}, 320, 200, out);
    EXPECT_EQ(out.size(), 1u);
}

}  // namespace
}  // namespace host
