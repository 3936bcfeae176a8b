// The page's keys and input, natively: the browser's key positions as set-1 codes
// (the same bytes a script names), the page's hotkey chords and what they leave to the
// PC, releases on focus loss; and the two things the core tells a backend that the
// page relies on: the refresh of each picture shown, and a run saved.
#include "common/host/web/web_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/frame/frame.h"
#include "common/host/key_names.h"
#include "common/host/outputs.h"
#include "common/host/session.h"
#include "common/host/web/web_keys.h"
#include "common/pc/pc.h"

namespace host {
namespace {

// What a script names and what the key at that position sends must be the same bytes.
TEST(Set1KeyOfCode, AgreesWithTheKeyNamesOfScripts) {
    // Each pair sets the browser's name for a key position against a script's name for the same
    // key. The plain navigation names cross over: the browser's Home is the grey key, GreyHome in
    // a script, while a script's Home is the browser's Numpad7. Keys paired with a hexadecimal
    // name give their bytes instead, so 0xE01D is the prefix E0 and the make 1D.
    const std::pair<const char*, const char*> cases[] = {
        {"Escape", "Esc"},
        {"Enter", "Enter"},
        {"NumpadEnter", "KpEnter"},
        {"Home", "GreyHome"},
        {"Numpad7", "Home"},
        {"ArrowUp", "GreyUp"},
        {"Numpad8", "Up"},
        {"ArrowLeft", "GreyLeft"},
        {"Numpad4", "Left"},
        {"PageDown", "GreyPageDown"},
        {"Numpad3", "PageDown"},
        {"Insert", "GreyInsert"},
        {"Numpad0", "Insert"},
        {"Delete", "GreyDelete"},
        {"NumpadDecimal", "Delete"},
        {"NumpadAdd", "KpPlus"},
        {"NumpadSubtract", "KpMinus"},
        {"NumpadMultiply", "KpMultiply"},
        {"NumpadDivide", "KpSlash"},
        {"Numpad5", "Kp5"},
        {"F1", "F1"},
        {"F10", "F10"},
        {"F11", "F11"},
        {"F12", "F12"},
        {"KeyQ", "Q"},
        {"KeyA", "A"},
        {"KeyM", "M"},
        {"Digit1", "1"},
        {"Digit0", "0"},
        {"Space", "Space"},
        {"Tab", "Tab"},
        {"Backspace", "Backspace"},
        {"ShiftLeft", "LShift"},
        {"ShiftRight", "RShift"},
        {"ControlLeft", "LCtrl"},
        {"ControlRight", "0xE01D"},
        {"AltLeft", "LAlt"},
        {"AltRight", "0xE038"},
        {"MetaLeft", "0xE05B"},
        {"CapsLock", "CapsLock"},
        {"NumLock", "NumLock"},
        {"IntlBackslash", "0x56"},
    };
    for (const auto& [code, name] : cases) {
        SCOPED_TRACE(code);
        const std::optional<KeyCode> key = Set1KeyOfCode(code);
        // Stops this test before the empty optional would be read on the next line.
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(*key, KeyByName(name)) << name;
    }
}

TEST(Set1KeyOfCode, KeysThePcKeyboardLacksGiveNothing) {
    // Beside keys outside the set, the list has near misses: the empty string, "keya" in the wrong
    // case and "Numpad" without its digit, so a lookup that ignored case or accepted a prefix
    // would fail. Pause gives no code here, yet WebInput::Key takes it as a hotkey by its name.
    for (const char* code : {"", "Pause", "F13", "AudioVolumeMute", "Fn", "keya", "Numpad"})
        EXPECT_FALSE(Set1KeyOfCode(code).has_value()) << code;
}

// Each position once; two positions give one key only where browsers name the
// Windows keys two ways.
TEST(Set1KeyOfCode, EachKeyHasOnePosition) {
    std::set<std::string_view> codes;
    // Grouped by make and prefix together, because the make alone does not tell keys apart:
    // ControlLeft is 1D and ControlRight is E0 1D.
    std::map<std::pair<int, bool>, std::vector<std::string_view>> by_key;
    for (const CodeKey* e = CodeKeysBegin(); e != CodeKeysEnd(); ++e) {
        // The insertion reports false for a code already in the set, so a position listed twice in
        // the table fails here.
        EXPECT_TRUE(codes.insert(e->code).second) << e->code;
        by_key[{e->key.make, e->key.extended}].push_back(e->code);
    }
    for (const auto& [key, names] : by_key) {
        if (names.size() == 1) continue;
        const std::set<std::string_view> pair(names.begin(), names.end());
        // The whole set of names is compared, so a third name for one of these keys fails as
        // surely as an unexpected pair.
        EXPECT_TRUE((pair == std::set<std::string_view>{"MetaLeft", "OSLeft"}) ||
                    (pair == std::set<std::string_view>{"MetaRight", "OSRight"}))
            << names.front() << " and " << names.back() << " give one key";
    }
}

// ---- the translation ----

pc::InputEvent KeyEvent(pc::InputKind kind, std::uint8_t make, bool extended = false) {
    // The fields not named keep their defaults, so Same also checks that a key event has its
    // button and pressed fields untouched.
    return {.kind = kind, .scancode = make, .extended = extended};
}

// Compares these five fields and nothing else; whatever more an event may carry does not affect
// the tests.
bool Same(const pc::InputEvent& a, const pc::InputEvent& b) {
    return a.kind == b.kind && a.scancode == b.scancode && a.extended == b.extended &&
           a.pressed == b.pressed && a.button == b.button;
}

// One call of WebInput::Key, with its arguments first and then what it must return, set in `used`
// and append to the events.
struct Step {
    const char* code;
    bool down;
    bool repeat;
    // The modifiers as they stand with this event, handed in anew at each call: the press of
    // AltLeft already has alt set, its release no longer does.
    KeyModifiers modifiers;
    PageHotkey hotkey;
    // True even where no event goes to the PC, as for a chord's key or its repeat; of the steps
    // below only F13 leaves it false.
    bool used;
    std::vector<pc::InputEvent> events;
};

// The steps of a script go to one WebInput in order, since what a repeat or release gives depends
// on the press before it.
struct Script {
    const char* what;
    std::vector<Step> steps;
};

constexpr KeyModifiers none{};
constexpr KeyModifiers ctrl{.ctrl = true};
constexpr KeyModifiers alt{.alt = true};
constexpr auto down = pc::InputKind::KeyDown;
constexpr auto up = pc::InputKind::KeyUp;

TEST(WebInput, KeysChordsAndTheirReleases) {
    // Who gets a key is settled at its press and holds until its release. Enter pressed with Alt
    // returns FullScreen once; its repeat returns None, so holding the chord does not switch
    // again, and its release sends no break. Enter pressed alone stays the PC's even when Alt
    // joins during its repeats, so the PC gets the break 1C for the make it saw.
    const Script scripts[] = {
        {"a key's make, typematic makes and break",
         {{"KeyA", true, false, none, PageHotkey::None, true, {KeyEvent(down, 0x1E)}},
          {"KeyA", true, true, none, PageHotkey::None, true, {KeyEvent(down, 0x1E)}},
          {"KeyA", false, false, none, PageHotkey::None, true, {KeyEvent(up, 0x1E)}}}},
        {"a grey key carries the prefix",
         {{"ArrowRight", true, false, none, PageHotkey::None, true, {KeyEvent(down, 0x4D, true)}},
          {"ArrowRight", false, false, none, PageHotkey::None, true, {KeyEvent(up, 0x4D, true)}}}},
        {"Alt+Enter is full screen: the PC sees the Alt, not the Enter, its repeat or release",
         {{"AltLeft", true, false, alt, PageHotkey::None, true, {KeyEvent(down, 0x38)}},
          {"Enter", true, false, alt, PageHotkey::FullScreen, true, {}},
          {"Enter", true, true, alt, PageHotkey::None, true, {}},
          {"Enter", false, false, alt, PageHotkey::None, true, {}},
          {"AltLeft", false, false, none, PageHotkey::None, true, {KeyEvent(up, 0x38)}},
          {"Enter", true, false, none, PageHotkey::None, true, {KeyEvent(down, 0x1C)}}}},
        {"Ctrl+F8 saves the run, Ctrl+F10 captures the mouse",
         {{"ControlLeft", true, false, ctrl, PageHotkey::None, true, {KeyEvent(down, 0x1D)}},
          {"F8", true, false, ctrl, PageHotkey::SaveRun, true, {}},
          {"F8", false, false, ctrl, PageHotkey::None, true, {}},
          {"F10", true, false, ctrl, PageHotkey::MouseCapture, true, {}},
          {"F10", false, false, ctrl, PageHotkey::None, true, {}}}},
        {"no other chord is taken, and Ctrl+Alt makes none",
         {{"F5", true, false, ctrl, PageHotkey::None, true, {KeyEvent(down, 0x3F)}},
          {"Enter",
           true,
           false,
           {.ctrl = true, .alt = true},
           PageHotkey::None,
           true,
           {KeyEvent(down, 0x1C)}},
          {"F8", true, false, alt, PageHotkey::None, true, {KeyEvent(down, 0x42)}}}},
        {"a chord's key held before the chord began is the PC's",
         {{"Enter", true, false, none, PageHotkey::None, true, {KeyEvent(down, 0x1C)}},
          {"Enter", true, true, alt, PageHotkey::None, true, {KeyEvent(down, 0x1C)}},
          {"Enter", false, false, alt, PageHotkey::None, true, {KeyEvent(up, 0x1C)}}}},
        {"Pause and Alt+P pause; Pause has no code for the PC and is taken whole",
         {{"Pause", true, false, none, PageHotkey::Pause, true, {}},
          {"Pause", true, true, none, PageHotkey::None, true, {}},
          {"Pause", false, false, none, PageHotkey::None, true, {}},
          {"KeyP", true, false, alt, PageHotkey::Pause, true, {}},
          {"KeyP", false, false, alt, PageHotkey::None, true, {}}}},
        {"a release without its press, and a key the PC lacks, give nothing",
         {{"KeyB", false, false, none, PageHotkey::None, true, {}},
          {"F13", true, false, none, PageHotkey::None, false, {}}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.what);
        // A new object for each script, because some end with keys still down: the Alt+Enter
        // script leaves Enter held, the Ctrl+F8 one ControlLeft.
        WebInput input;
        for (const Step& step : script.steps) {
            SCOPED_TRACE(step.code);
            // Key appends to the vector it is given, so each step starts with an empty one to see
            // its own events alone.
            std::vector<pc::InputEvent> out;
            bool used = false;
            EXPECT_EQ(input.Key(step.code, step.down, step.repeat, step.modifiers, out, used),
                      step.hotkey);
            EXPECT_EQ(used, step.used);
            // The sizes must agree before the loop, which indexes both vectors by the same number.
            ASSERT_EQ(out.size(), step.events.size());
            for (std::size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(Same(out[i], step.events[i]));
        }
    }
}

TEST(WebInput, ButtonsAreTheMouseDriversAndLosingFocusReleasesAll) {
    WebInput input;
    std::vector<pc::InputEvent> out;
    bool used = false;
    input.Key("ArrowUp", true, false, none, out, used);
    input.Key("ShiftLeft", true, false, none, out, used);
    input.Key("ShiftLeft", false, false, none, out, used);
    input.Button(0, true, out);
    input.Button(0, true, out);  // a second press of a held button is not one
    // The browser numbers the buttons 0 left, 1 middle, 2 right, so 2 must come out as Right and 1
    // as Middle.
    input.Button(2, true, out);
    input.Button(1, true, out);
    input.Button(1, false, out);
    input.Button(3, true, out);  // the browser's back button is not the PC's
    // Three key events (ArrowUp down, ShiftLeft down and up) and four of buttons (left, right and
    // middle down, middle up). The repeated press of button 0 and the press of button 3 add
    // nothing, so the buttons start at index 3.
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[3].button, pc::MouseButtonId::Left);
    EXPECT_EQ(out[4].button, pc::MouseButtonId::Right);
    EXPECT_EQ(out[5].button, pc::MouseButtonId::Middle);
    EXPECT_TRUE(out[5].pressed);
    EXPECT_FALSE(out[6].pressed);

    out.clear();
    input.ReleaseAll(out);
    // Only what is still held is released: ArrowUp, left and right. ShiftLeft and the middle
    // button were let go before. The keys come first, then the buttons.
    ASSERT_EQ(out.size(), 3u);
    // The break keeps the prefix of its make; without it, it would be the release of Numpad8.
    EXPECT_TRUE(Same(out[0], KeyEvent(up, 0x48, true)));
    EXPECT_EQ(out[1].kind, pc::InputKind::MouseButton);
    EXPECT_EQ(out[1].button, pc::MouseButtonId::Left);
    EXPECT_FALSE(out[1].pressed);
    EXPECT_EQ(out[2].button, pc::MouseButtonId::Right);
    EXPECT_FALSE(out[2].pressed);

    // What was released is not released again.
    out.clear();
    input.Key("ArrowUp", false, false, none, out, used);
    input.Button(0, false, out);
    EXPECT_TRUE(out.empty());
}

// ---- what the core tells the page ----

namespace probe {
void Program() {
    // The loop never ends by itself, so a run of this program needs the frame limit that RunOn
    // sets.
    for (;;) {
        frame::WaitRetrace();
        frame::ReadScancode();
    }
}
}  // namespace probe

// A backend as the page is in virtual time (no real clock) or in real time on a
// clock that jumps to each deadline; it keeps what it was shown and asks once to
// save the run.
class RecordingBackend final : public Backend {
public:
    explicit RecordingBackend(bool real_time) : real_time_(real_time) {}
    bool RealTime() const override { return real_time_; }
    pc::Micros NowUs() override { return real_time_ ? now_us_ : 0; }
    bool SleepUntil(pc::Micros deadline_us) override {
        // Jumps the clock straight to the deadline, so no test waits. A deadline already past
        // leaves it where it is: at 1,000,000 a deadline of 900,000 changes nothing, and time
        // never runs backwards.
        now_us_ = std::max(now_us_, deadline_us);
        return !save_asked_;
    }
    void PumpEvents(HostEvents& events) override {
        if (save_asked_) return;
        // Set before the action is sent, so that a further call, even one made while the action is
        // handled, does not ask again.
        save_asked_ = true;
        events.Action(HostAction::SaveRun);
    }
    bool ShowsPictures() const override { return true; }
    void Show(const pc::Picture&, const HostView& view) override {
        refreshes.push_back(view.refresh);
    }
    void Saved(const std::string& path) override { saved.push_back(path); }

    std::vector<std::uint64_t> refreshes;
    std::vector<std::string> saved;

private:
    const bool real_time_;
    pc::Micros now_us_ = 1'000'000;
    bool save_asked_ = false;
};

int RunOn(Backend& backend, std::uint64_t frames) {
    Options options;
    options.frames = frames;
    Outputs outputs("probe", options, nullptr);
    pc::Pc machine;
    RunLog log;
    log.settings.program = "probe";
    // Only the run in real time is recorded.
    log.record = backend.RealTime();
    // Declared last, so the session is destroyed before the options, machine, outputs and log it
    // was built from.
    Session session(options, machine, backend, outputs, log);
    return session.Run(probe::Program);
}

TEST(WebCore, WithoutARealClockEveryRefreshIsShownWithItsNumber) {
    RecordingBackend backend(false);
    EXPECT_EQ(RunOn(backend, 40), 0);
    ASSERT_EQ(backend.refreshes.size(), 40u);
    // Refreshes count from 1: the first entry must be 1 and the fortieth 40, with none skipped or
    // shown twice.
    for (std::size_t i = 0; i < backend.refreshes.size(); ++i)
        EXPECT_EQ(backend.refreshes[i], i + 1);
    EXPECT_TRUE(backend.saved.empty());
}

TEST(WebCore, ARunSavedOnTheUsersActionIsHandedToTheBackend) {
    // The process id keeps test processes that run at the same time out of each other's folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("web_core_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    // The saved run's path is relative, so the working directory decides where the file lands.
    std::filesystem::current_path(folder);
    RecordingBackend backend(true);
    RunOn(backend, 10);
    // Put back before the first assertion: a failed ASSERT leaves the function at once, and later
    // tests in this process would then run in the temporary folder.
    std::filesystem::current_path(before);
    ASSERT_EQ(backend.saved.size(), 1u);
    EXPECT_EQ(backend.saved[0], "probe-001.replay");
    // The name is joined to the folder because the working directory is no longer the one the run
    // was saved in.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / backend.saved[0]));
    // Pictures shown in real time carry their refreshes too, in order.
    ASSERT_FALSE(backend.refreshes.empty());
    // Equal neighbours are allowed: in real time the order must hold, but a refresh may be shown
    // more than once.
    for (std::size_t i = 1; i < backend.refreshes.size(); ++i)
        EXPECT_GE(backend.refreshes[i], backend.refreshes[i - 1]);
    // The last picture shown must be that of the tenth refresh, the frame limit given to RunOn.
    EXPECT_EQ(backend.refreshes.back(), 10u);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace host
