// What the user's input means: hotkeys, what reaches the PC, the mouse's rule and the
// end screen's, as every backend gets them.
#include "common/host/user_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

using pc::MouseButtonId;

// Where the input went, as text: "E0 48 E0 C8 to(10,20) L+ L- [Screenshot] step".
class Target final : public InputTarget {
public:
    void ToPc(const pc::InputEvent& e) override {
        char line[32];
        switch (e.kind) {
            case pc::InputKind::KeyDown:
            case pc::InputKind::KeyUp:
                std::snprintf(line, sizeof line, "%s%02X", e.extended ? "E0 " : "",
                              e.kind == pc::InputKind::KeyUp ? e.scancode | 0x80 : e.scancode);
                break;
            case pc::InputKind::MouseTo:
                std::snprintf(line, sizeof line, "to(%d,%d)", e.x, e.y);
                break;
            case pc::InputKind::MouseMove:
                std::snprintf(line, sizeof line, "move(%d,%d)", e.x, e.y);
                break;
            case pc::InputKind::MouseButton:
                std::snprintf(line, sizeof line, "%c%c", "LRM"[static_cast<int>(e.button)],
                              e.pressed ? '+' : '-');
                break;
            case pc::InputKind::Quit:
                std::snprintf(line, sizeof line, "quit");
                break;
        }
        Add(line);
    }
    void Act(HostAction action) override {
        static const char* const names[] = {
            "FullScreen",  "Screenshot", "ToggleRecording", "SaveRun", "ShareRun",
            "TogglePause", "Step",       "Slower",          "Faster",  "MouseMode"};
        Add("[" + std::string(names[static_cast<int>(action)]) + "]");
    }
    void Say(const std::string& message) override { said.push_back(message); }
    void EndScreenDone() override { Add("done"); }
    void SetMouseCapture(bool captured) override { Add(captured ? "capture" : "release"); }
    void ShowCursor(bool shown) override { cursor_shown = shown; }

    std::string Take() {
        std::string all = text;
        text.clear();
        return all;
    }

    std::string text;
    std::vector<std::string> said;
    bool cursor_shown = true;

private:
    void Add(const std::string& what) {
        if (!text.empty()) text += ' ';
        text += what;
    }
};

constexpr KeyUsage key_a = 0x04, key_p = 0x13, key_space = 0x2C, key_enter = 0x28;
constexpr KeyUsage key_up = 0x52, key_keypad_8 = 0x60, key_right = 0x4F, key_esc = 0x29;
constexpr KeyUsage key_f1 = 0x3A, key_f5 = 0x3E, key_f7 = 0x40, key_f10 = 0x43;
constexpr KeyUsage key_f12 = 0x45, key_keypad_enter = 0x58, key_f13 = 0x68;

// noughts' driver after its set-up: 2..299 by 0..180, the pointer left at (159, 100).
InputContext GameContext() {
    InputContext c;
    c.mouse = {.used = true, .x = 159, .y = 100, .left = 2, .top = 0, .right = 299, .bottom = 180};
    c.picture_width = 320;
    c.picture_height = 200;
    return c;
}

struct Fixture {
    explicit Fixture(MouseMode mode = MouseMode::Seamless, InputContext c = {})
        : input(mode, target) {
        if (c.picture_width == 0) {
            c.picture_width = 320;
            c.picture_height = 200;
        }
        input.Update(c);
    }
    void Press(KeyUsage key) { input.Key(key, KeyAction::Down); }
    void Repeat(KeyUsage key) { input.Key(key, KeyAction::Repeat); }
    void Release(KeyUsage key) { input.Key(key, KeyAction::Up); }
    void Chord(KeyUsage modifier, KeyUsage key) {
        Press(modifier);
        Press(key);
        Repeat(key);
        Release(key);
        Release(modifier);
    }
    Target target;
    UserInput input;
};

TEST(UserInput, KeysGiveMakesTypematicMakesAndBreaks) {
    struct Case {
        const char* what;
        std::vector<std::pair<KeyUsage, KeyAction>> keys;
        const char* pc;
    };
    const Case cases[] = {
        {"a grey key with its prefix, repeating",
         {{key_up, KeyAction::Down}, {key_up, KeyAction::Repeat}, {key_up, KeyAction::Up}},
         "E0 48 E0 48 E0 C8"},
        {"the keypad's key of the same code without it",
         {{key_keypad_8, KeyAction::Down}, {key_keypad_8, KeyAction::Up}},
         "48 C8"},
        {"a release whose press the window never saw (it went down elsewhere)",
         {{key_a, KeyAction::Up}},
         ""},
        {"a key the PC's keyboard lacks",
         {{key_f13, KeyAction::Down}, {key_f13, KeyAction::Up}},
         ""},
        {"keys a program uses are never taken alone",
         {{key_f5, KeyAction::Down},
          {key_f5, KeyAction::Up},
          {key_f10, KeyAction::Down},
          {key_f10, KeyAction::Up},
          {key_enter, KeyAction::Down},
          {key_enter, KeyAction::Up},
          {key_p, KeyAction::Down},
          {key_p, KeyAction::Up},
          {key_space, KeyAction::Down},
          {key_space, KeyAction::Up},
          {key_esc, KeyAction::Down},
          {key_esc, KeyAction::Up}},
         "3F BF 44 C4 1C 9C 19 99 39 B9 01 81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        for (auto [key, action] : c.keys) f.input.Key(key, action);
        EXPECT_EQ(f.target.Take(), c.pc);
    }
}

TEST(UserInput, HotkeyChordsAreTheHostsButTheirModifierIsTheProgramsKey) {
    struct Case {
        const char* what;
        KeyUsage modifier, key;
        const char* done;
    };
    const Case cases[] = {
        {"Alt+Enter", hid::left_alt, key_enter, "38 [FullScreen] B8"},
        {"AltGr+Enter", hid::right_alt, key_enter, "E0 38 [FullScreen] E0 B8"},
        {"Alt+P", hid::left_alt, key_p, "38 [TogglePause] B8"},
        {"Ctrl+F5", hid::left_ctrl, key_f5, "1D [Screenshot] 9D"},
        {"Ctrl+F7", hid::right_ctrl, key_f7, "E0 1D [ToggleRecording] E0 9D"},
        {"Ctrl+F8", hid::left_ctrl, 0x41, "1D [SaveRun] 9D"},
        {"Ctrl+F11", hid::left_ctrl, 0x44, "1D [Slower] 9D"},
        {"Ctrl+F12", hid::left_ctrl, key_f12, "1D [Faster] 9D"},
        {"Shift+F7 is no chord", hid::left_shift, key_f7, "2A 41 41 C1 AA"},
        {"Alt+F5 is no chord", hid::left_alt, key_f5, "38 3F 3F BF B8"},
        {"Ctrl+F1 is no chord", hid::left_ctrl, key_f1, "1D 3B 3B BB 9D"},
        {"Alt with the keypad's Enter is no chord", hid::left_alt, key_keypad_enter,
         "38 E0 1C E0 1C E0 9C B8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.Chord(c.modifier, c.key);
        EXPECT_EQ(f.target.Take(), c.done);
        // The same key alone afterwards is the program's.
        f.Press(c.key);
        f.Release(c.key);
        EXPECT_NE(f.target.Take(), "");
    }
    Fixture f;
    f.Press(hid::left_ctrl);
    f.Press(hid::left_alt);
    f.Press(key_f5);
    EXPECT_EQ(f.target.Take(), "1D 38 3F") << "Ctrl+Alt+F5 makes no chord";
    // A chord's key held before the modifier went down stays the program's.
    Fixture held;
    held.Press(key_enter);
    held.Press(hid::left_alt);
    held.Repeat(key_enter);
    held.Release(key_enter);
    EXPECT_EQ(held.target.Take(), "1C 38 1C 9C");
}

TEST(UserInput, PauseIsTheHostsAloneOrInAnyChord) {
    for (KeyUsage modifier : {KeyUsage{0}, hid::left_ctrl, hid::left_alt, hid::left_shift}) {
        Fixture f;
        if (modifier != 0) f.Press(modifier);
        f.target.Take();
        f.Press(hid::pause);
        f.Repeat(hid::pause);
        f.Release(hid::pause);
        EXPECT_EQ(f.target.Take(), "[TogglePause]") << modifier;
    }
}

// While paused nothing reaches the PC but the step keys, which step it; when the pause
// ends, what the PC held is let go and the pointer goes to the cursor.
TEST(UserInput, APauseDropsInputStepsOnSpaceAndReleasesWhatWasHeld) {
    InputContext c = GameContext();
    Fixture f(MouseMode::Seamless, c);
    f.input.PointerAt(PicturePoint{40, 50});
    c.mouse.x = 40;
    c.mouse.y = 50;
    f.input.Update(c);
    f.Press(key_up);
    f.input.Button(MouseButtonId::Left, true);
    EXPECT_EQ(f.target.Take(), "to(40,50) E0 48 L+");
    c.paused = true;
    f.input.Update(c);
    f.Release(key_up);
    f.Press(key_a);
    f.Press(key_space);
    f.Repeat(key_space);
    f.Release(key_space);
    f.Press(key_right);
    f.input.PointerAt(PicturePoint{60, 70});
    f.input.Button(MouseButtonId::Right, true);
    EXPECT_EQ(f.target.Take(), "[Step] [Step] [Step]");
    c.paused = false;
    f.input.Update(c);
    f.input.ReleaseAll();
    EXPECT_EQ(f.target.Take(), "to(60,70) E0 C8 L-");
    // What was pressed during the pause and let go after is not the PC's.
    f.Release(key_a);
    f.input.Button(MouseButtonId::Right, false);
    f.input.Button(MouseButtonId::Left, false);
    EXPECT_EQ(f.target.Take(), "");
}

TEST(UserInput, LosingTheKeyboardReleasesEveryKeyAndButtonOnce) {
    Fixture f(MouseMode::Seamless, GameContext());
    f.Press(hid::left_shift);
    f.Press(key_right);
    f.Press(key_a);
    f.Release(key_a);
    f.input.Button(MouseButtonId::Right, true);
    f.target.Take();
    f.input.Focus(false);
    EXPECT_EQ(f.target.Take(), "AA E0 CD R-");
    f.Release(key_right);
    f.input.Button(MouseButtonId::Right, false);
    EXPECT_EQ(f.target.Take(), "");
    // The modifiers are forgotten too: no chord from a Ctrl held before the loss.
    f.Press(hid::left_ctrl);
    f.input.Focus(false);
    f.input.Focus(true);
    f.Press(key_f5);
    EXPECT_EQ(f.target.Take(), "1D 9D 3F");
}

TEST(UserInput, OnlyAProgramThatCalledTheDriverGetsTheMouse) {
    for (MouseMode mode : {MouseMode::Seamless, MouseMode::Capture}) {
        Fixture f(mode);
        f.input.PointerAt(PicturePoint{100, 100});
        f.input.Button(MouseButtonId::Left, true);
        f.input.Button(MouseButtonId::Left, false);
        f.input.PointerMotion(5, 5);
        EXPECT_EQ(f.target.Take(), "");
        EXPECT_TRUE(f.target.cursor_shown);
    }
}

// Seamless: the program's pointer follows the cursor over the graphics picture, once
// for each pixel, clamped into the picture; the cursor is hidden where the program's
// pointer can follow it.
TEST(UserInput, SeamlessThePointerFollowsTheCursorOverGraphics) {
    Fixture f(MouseMode::Seamless, GameContext());
    struct Step {
        std::optional<PicturePoint> at;
        const char* sent;
        bool cursor_shown;
    };
    const Step steps[] = {
        {PicturePoint{10, 20}, "to(10,20)", false},
        {PicturePoint{10, 20}, "", false},
        {PicturePoint{11, 20}, "to(11,20)", false},
        // Over the bar left of the picture: its edge, which the driver cannot reach.
        {PicturePoint{-5, 20}, "to(0,20)", true},
        {PicturePoint{-9, 20}, "", true},
        // Below the driver's range.
        {PicturePoint{150, 190}, "to(150,190)", true},
        {PicturePoint{400, 250}, "to(319,199)", true},
        // Gone from the window.
        {std::nullopt, "", true},
        {PicturePoint{299, 180}, "to(299,180)", false},
    };
    for (const Step& s : steps) {
        f.input.PointerAt(s.at);
        EXPECT_EQ(f.target.Take(), s.sent) << (s.at ? s.at->x : -1);
        EXPECT_EQ(f.target.cursor_shown, s.cursor_shown) << (s.at ? s.at->x : -1);
    }
    // Over a text screen no position is sent: its pixels are not the driver's.
    InputContext text = GameContext();
    text.picture_width = 720;
    text.picture_height = 400;
    f.input.Update(text);
    f.input.PointerAt(PicturePoint{100, 100});
    EXPECT_EQ(f.target.Take(), "");
    EXPECT_TRUE(f.target.cursor_shown);
}

// Where the program put its pointer itself (noughts' chooser puts it at (159, 100)),
// a click still lands under the cursor: the cursor's position goes first.
TEST(UserInput, SeamlessAClickLandsUnderTheCursor) {
    struct Case {
        const char* what;
        pc::MouseState mouse;
        bool move_pending;
        const char* sent;
    };
    const pc::MouseState set{
        .used = true, .x = 159, .y = 100, .left = 2, .top = 0, .right = 299, .bottom = 180};
    pc::MouseState under = set;
    under.x = 230;
    under.y = 150;
    const Case cases[] = {
        {"the program set its pointer elsewhere", set, false, "to(230,150) L+ L-"},
        {"the pointer is under the cursor", under, false, "L+ L-"},
        {"the cursor's position is on its way", set, true, "L+ L-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputContext context = GameContext();
        context.mouse = under;
        Fixture f(MouseMode::Seamless, context);
        f.input.PointerAt(PicturePoint{230, 150});
        f.target.Take();
        context.mouse = c.mouse;
        context.mouse_move_pending = c.move_pending;
        f.input.Update(context);
        f.input.Button(MouseButtonId::Left, true);
        f.input.Button(MouseButtonId::Left, false);
        EXPECT_EQ(f.target.Take(), c.sent);
    }
}

// The program's first use of the driver puts its pointer where the cursor already is.
TEST(UserInput, TheCursorsPlaceGoesToTheProgramWhenItTakesTheMouse) {
    Fixture f;
    f.input.PointerAt(PicturePoint{200, 120});
    EXPECT_EQ(f.target.Take(), "");
    f.input.Update(GameContext());
    EXPECT_EQ(f.target.Take(), "to(200,120)");
    EXPECT_FALSE(f.target.cursor_shown);
}

TEST(UserInput, CapturedTheMotionIsRelativeAndTheClickThatCapturesIsTheHosts) {
    Fixture f(MouseMode::Capture, GameContext());
    EXPECT_EQ(f.target.Take(), "capture");
    f.input.PointerMotion(-7, 3);
    f.input.PointerMotion(0, 0);
    f.input.PointerAt(PicturePoint{5, 5});
    f.input.Button(MouseButtonId::Middle, true);
    f.input.Button(MouseButtonId::Middle, false);
    EXPECT_EQ(f.target.Take(), "move(-7,3) M+ M-");
    // The keyboard lost, the mouse goes; a click in the window takes it again, and that
    // click is the host's.
    f.input.Focus(false);
    f.input.PointerMotion(4, 4);
    EXPECT_EQ(f.target.Take(), "release");
    f.input.Button(MouseButtonId::Left, true);
    f.input.Button(MouseButtonId::Left, false);
    EXPECT_EQ(f.target.Take(), "");
    f.input.Focus(true);
    EXPECT_EQ(f.target.Take(), "capture");
    // Ctrl+F10 back to seamless: the pointer goes to the cursor at once.
    f.input.Focus(false);
    f.input.Focus(true);
    f.target.Take();
    f.input.Action(HostAction::MouseMode);
    EXPECT_EQ(f.target.Take(), "release to(5,5)");
    ASSERT_EQ(f.target.said.size(), 1u);
    EXPECT_EQ(f.target.said[0].rfind("mouse: seamless", 0), 0u) << f.target.said[0];
    f.Chord(hid::left_ctrl, key_f10);
    EXPECT_EQ(f.target.Take(), "1D capture 9D");
    // A browser that lets the pointer go by itself (Esc) leaves the mouse seamless.
    f.input.CaptureEnded();
    EXPECT_EQ(f.input.Mode(), MouseMode::Seamless);
    EXPECT_EQ(f.target.Take(), "to(5,5)");
}

// The end screen: a hotkey does its work, a modifier or lock key alone nothing, and any
// other key or a click ends it; the program gets nothing.
TEST(UserInput, TheEndScreenEndsOnAKeyOrAClickButNotOnAModifierOrHotkey) {
    InputContext ended = GameContext();
    ended.end_screen = true;
    ended.picture_width = 720;
    ended.picture_height = 400;
    Fixture f(MouseMode::Seamless, ended);
    for (KeyUsage modifier : {hid::left_ctrl, hid::right_ctrl, hid::left_shift, hid::right_shift,
                              hid::left_alt, hid::right_alt, hid::left_gui, hid::right_gui,
                              hid::caps_lock, hid::num_lock, hid::scroll_lock}) {
        f.Press(modifier);
        f.Release(modifier);
    }
    f.Chord(hid::left_ctrl, key_f5);
    f.Chord(hid::left_alt, key_enter);
    f.input.PointerAt(PicturePoint{100, 100});
    f.input.PointerMotion(3, 3);
    EXPECT_EQ(f.target.Take(), "[Screenshot] [FullScreen]");
    f.Repeat(key_a);
    EXPECT_EQ(f.target.Take(), "") << "a key held since the program ran";
    f.Press(key_a);
    EXPECT_EQ(f.target.Take(), "done");
    f.input.Button(MouseButtonId::Left, true);
    EXPECT_EQ(f.target.Take(), "done");
}

}  // namespace
}  // namespace host
