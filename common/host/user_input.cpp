// The user's input.
#include "common/host/user_input.h"

#include <algorithm>
#include <vector>

namespace host {

namespace {

// Keys that give a program no keystroke by themselves: a "press any key" does not go
// on for them.
bool GivesNoKeystroke(KeyUsage key) {
    return (key >= hid::left_ctrl && key <= hid::right_gui) || key == hid::caps_lock ||
           key == hid::scroll_lock || key == hid::num_lock;
}

// Space and the right arrow (the grey one or the keypad's) step a paused PC.
bool StepsAPause(KeyCode code) {
    return code.make == 0x39 || code.make == 0x4D;
}

// Left and Backspace step a paused PC back.
bool StepsBack(KeyCode code) {
    return code.make == 0x4B || code.make == 0x0E;
}

// Hotkeys that last as long as their key is held.
bool WhileHeld(HostAction action) {
    return action == HostAction::Rewind || action == HostAction::FastForward;
}

unsigned BitOf(pc::MouseButtonId button) {
    return 1u << static_cast<unsigned>(button);
}

}  // namespace

bool UserInput::Graphics() const {
    return context_.picture_width == pc::screen_width &&
           context_.picture_height == pc::screen_height;
}

bool UserInput::MouseIsTheProgramsNow() const {
    return context_.mouse.used && !context_.paused && !context_.end_screen;
}

Modifiers UserInput::Held() const {
    return {.ctrl = down_[hid::left_ctrl] || down_[hid::right_ctrl],
            .alt = down_[hid::left_alt] || down_[hid::right_alt]};
}

void UserInput::ToPc(const std::vector<pc::InputEvent>& events) {
    for (const pc::InputEvent& e : events) target_.ToPc(e);
}

// ---- the state of the run ----

void UserInput::Update(const InputContext& context) {
    const InputContext before = context_;
    context_ = context;
    // Not the pointer's position, which a program may set at every poll: only what
    // changes whose mouse it is and where it can go.
    const bool changed =
        before.mouse.used != context.mouse.used || before.mouse.left != context.mouse.left ||
        before.mouse.top != context.mouse.top || before.mouse.right != context.mouse.right ||
        before.mouse.bottom != context.mouse.bottom ||
        before.picture_width != context.picture_width ||
        before.picture_height != context.picture_height || before.paused != context.paused ||
        before.end_screen != context.end_screen || before.can_take_over != context.can_take_over;
    if (changed) FollowMouse();
}

// Captures or lets go, shows or hides the cursor and puts the program's pointer where
// the cursor is, as the mode, the program's use of the mouse and the focus want.
void UserInput::FollowMouse() {
    if (!context_.mouse.used || context_.end_screen) {
        Capture(false);
        Cursor(true);
        return;
    }
    if (mode_ == MouseMode::Capture) {
        Cursor(true);
        if (focused_) Capture(true);
        return;
    }
    Capture(false);
    PointTo(false);
}

void UserInput::Capture(bool on) {
    if (on == captured_) return;
    captured_ = on;
    target_.SetMouseCapture(on);
}

void UserInput::Cursor(bool shown) {
    if (cursor_shown_ == shown) return;
    cursor_shown_ = shown;
    target_.ShowCursor(shown);
}

std::optional<PicturePoint> UserInput::Target() const {
    if (!cursor_ || context_.picture_width <= 0 || context_.picture_height <= 0)
        return std::nullopt;
    return PicturePoint{std::clamp(cursor_->x, 0, context_.picture_width - 1),
                        std::clamp(cursor_->y, 0, context_.picture_height - 1)};
}

// Seamless: the program's pointer to the picture pixel under the cursor, once for each
// pixel it comes to (or again, `always`), and the cursor hidden where the program's
// pointer can follow it.
void UserInput::PointTo(bool always) {
    if (mode_ != MouseMode::Seamless || !context_.mouse.used || context_.end_screen) return;
    const pc::MouseState& m = context_.mouse;
    const bool reachable = cursor_ && Graphics() && cursor_->x >= 0 &&
                           cursor_->x < context_.picture_width && cursor_->y >= 0 &&
                           cursor_->y < context_.picture_height && cursor_->x >= m.left &&
                           cursor_->x <= m.right && cursor_->y >= m.top && cursor_->y <= m.bottom;
    Cursor(!reachable);
    if (context_.paused || !Graphics()) return;
    const std::optional<PicturePoint> at = Target();
    // Motion within one picture pixel moves the program's pointer nowhere.
    if (!at || (!always && pointed_ == at)) return;
    pointed_ = at;
    target_.ToPc({.kind = pc::InputKind::MouseTo, .x = at->x, .y = at->y});
}

// ---- events ----

void UserInput::Key(KeyUsage key, KeyAction action) {
    if (key >= down_.size()) return;
    const KeyInfo* known = KeyOfUsage(key);
    const std::optional<KeyCode> code = known != nullptr ? known->code : std::nullopt;
    if (action == KeyAction::Up) {
        down_[key] = false;
        if (taken_[key]) {
            taken_[key] = false;
            if (held_travel_[key]) {
                held_travel_[key] = false;
                Action(HostAction::TravelStop);
            }
            return;
        }
        // Dropped while paused: the pause's end releases what the PC holds.
        if (!code || context_.paused || context_.end_screen) return;
        std::vector<pc::InputEvent> out;
        held_.Key(*code, false, out);
        ToPc(out);
        return;
    }
    if (action == KeyAction::Down) {
        down_[key] = true;
        if (const std::optional<HostAction> hotkey = HotkeyOf(key, Held())) {
            taken_[key] = true;
            held_travel_[key] = WhileHeld(*hotkey);
            Action(*hotkey);
            return;
        }
        taken_[key] = false;
        if (context_.end_screen) {
            if (!GivesNoKeystroke(key)) target_.EndScreenDone();
            return;
        }
    }
    if (taken_[key] || !code || context_.end_screen) return;
    const bool steps = StepsAPause(*code) || StepsBack(*code);
    if (action == KeyAction::Down && context_.can_take_over && !GivesNoKeystroke(key) &&
        !(context_.paused && steps)) {
        // The key is the first of the run taken over: TakenOver presses it.
        trigger_key_ = *code;
        target_.Act(HostAction::TakeOver);
        return;
    }
    if (context_.paused) {
        // Held, the step key steps at the keyboard's typematic rate.
        if (StepsAPause(*code)) target_.Act(HostAction::Step);
        if (StepsBack(*code)) target_.Act(HostAction::StepBack);
        return;
    }
    // A press, or the keyboard's typematic make of a held key.
    std::vector<pc::InputEvent> out;
    held_.Key(*code, true, out);
    ToPc(out);
}

void UserInput::Button(pc::MouseButtonId button, bool down) {
    const unsigned bit = BitOf(button);
    buttons_down_ = down ? buttons_down_ | bit : buttons_down_ & ~bit;
    if (!down && (buttons_taken_ & bit) != 0) {
        buttons_taken_ &= ~bit;
        return;
    }
    if (context_.end_screen) {
        if (down) target_.EndScreenDone();
        return;
    }
    if (!context_.mouse.used) return;
    if (down && mode_ == MouseMode::Capture && !captured_) {
        // The click that takes the mouse is the host's.
        buttons_taken_ |= bit;
        if (focused_) Capture(true);
        return;
    }
    if (down && context_.can_take_over) {
        // The click is the first of the run taken over: TakenOver presses it.
        trigger_button_ = button;
        target_.Act(HostAction::TakeOver);
        return;
    }
    if (context_.paused) return;
    if (down && mode_ == MouseMode::Seamless && Graphics() && !context_.mouse_move_pending) {
        // Where the program put its pointer itself, the click still lands under the cursor.
        if (const std::optional<PicturePoint> at = Target()) {
            const pc::MouseState& m = context_.mouse;
            if (std::clamp(at->x, m.left, m.right) != m.x ||
                std::clamp(at->y, m.top, m.bottom) != m.y)
                PointTo(true);
        }
    }
    std::vector<pc::InputEvent> out;
    held_.Button(button, down, out);
    ToPc(out);
}

void UserInput::PointerAt(std::optional<PicturePoint> at) {
    cursor_ = at;
    PointTo(false);
}

void UserInput::PointerMotion(int dx, int dy) {
    if (!captured_ || !MouseIsTheProgramsNow() || (dx == 0 && dy == 0)) return;
    target_.ToPc({.kind = pc::InputKind::MouseMove, .x = dx, .y = dy});
}

void UserInput::Focus(bool focused) {
    focused_ = focused;
    if (!focused) {
        Capture(false);
        std::vector<pc::InputEvent> out;
        held_.ReleaseAll(out);
        ToPc(out);
        down_.fill(false);
        taken_.fill(false);
        held_travel_.fill(false);
        buttons_taken_ = 0;
        buttons_down_ = 0;
        return;
    }
    FollowMouse();
}

void UserInput::CaptureEnded() {
    if (!captured_) return;
    captured_ = false;
    if (mode_ == MouseMode::Capture) target_.Say(ToggleMouseMode());
}

void UserInput::Action(HostAction action) {
    if (action == HostAction::MouseMode) {
        target_.Say(ToggleMouseMode());
        return;
    }
    target_.Act(action);
}

std::string UserInput::ToggleMouseMode() {
    mode_ = mode_ == MouseMode::Seamless ? MouseMode::Capture : MouseMode::Seamless;
    pointed_.reset();
    FollowMouse();
    std::string message = mode_ == MouseMode::Seamless
                              ? "mouse: seamless, the pointer follows the cursor"
                              : "mouse: captured in the window";
    if (!context_.mouse.used) message += " once the program uses it";
    return message + " (Ctrl+F10 switches)";
}

void UserInput::TakenOver() {
    held_ = HeldInput{};
    pointed_.reset();
    PointTo(true);
    std::vector<pc::InputEvent> out;
    for (std::size_t key = 0; key < down_.size(); ++key) {
        if (!down_[key] || taken_[key]) continue;
        const KeyInfo* known = KeyOfUsage(static_cast<KeyUsage>(key));
        if (known != nullptr && known->code) held_.Key(*known->code, true, out);
    }
    if (context_.mouse.used)
        for (pc::MouseButtonId b :
             {pc::MouseButtonId::Left, pc::MouseButtonId::Right, pc::MouseButtonId::Middle})
            if ((buttons_down_ & ~buttons_taken_ & BitOf(b)) != 0) held_.Button(b, true, out);
    // A trigger let go meanwhile is a tap: the hold makes it last a refresh.
    if (trigger_key_) {
        bool still_down = false;
        for (std::size_t key = 0; key < down_.size() && !still_down; ++key) {
            const KeyInfo* k = KeyOfUsage(static_cast<KeyUsage>(key));
            still_down = down_[key] && !taken_[key] && k != nullptr && k->code == trigger_key_;
        }
        if (!still_down) {
            held_.Key(*trigger_key_, true, out);
            held_.Key(*trigger_key_, false, out);
        }
    }
    if (trigger_button_ && context_.mouse.used &&
        (buttons_down_ & ~buttons_taken_ & BitOf(*trigger_button_)) == 0) {
        held_.Button(*trigger_button_, true, out);
        held_.Button(*trigger_button_, false, out);
    }
    trigger_key_.reset();
    trigger_button_.reset();
    ToPc(out);
}

void UserInput::ReleaseAll() {
    std::vector<pc::InputEvent> out;
    held_.ReleaseAll(out);
    ToPc(out);
    PointTo(false);
}

}  // namespace host
