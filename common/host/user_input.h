// What the user's input means, decided once for every backend. A backend reports what
// the user did (a key by its HID usage, a button, where the pointer is over the
// picture, relative motion of a captured mouse, the focus); this decides:
// - the hotkeys, from the one table of chords; the key of a chord, its repeats and its
//   release are the host's, while the Ctrl or Alt held with it is the program's;
// - what reaches the PC: set-1 makes, typematic makes and breaks; a release only of a
//   press the PC saw; while paused nothing but the step keys, which step; every key
//   and button released when the keyboard is lost or a pause ends; while paused,
//   Left and Backspace step back; a key or click the program would get takes over a
//   run that went back or replays;
// - the mouse: only a program that has called the driver gets it. Seamless, the
//   program's pointer follows the cursor over a graphics picture (the driver's
//   coordinates are its pixels; over a text screen no position is sent), a button
//   press is preceded by the cursor's position where the program's pointer is
//   elsewhere (the program set it), and the cursor is hidden where the program's
//   pointer can follow it. Captured, the platform holds the mouse and its motion goes
//   to the driver; a click that takes the capture is the host's;
// - the end screen: a hotkey does its work, a modifier or lock key alone nothing, any
//   other key or a click ends it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/host/backend.h"
#include "common/host/held_input.h"
#include "common/host/hotkeys.h"
#include "common/host/key_table.h"
#include "common/host/options.h"
#include "common/pc/input_event.h"
#include "common/pc/pc.h"

namespace host {

// The run as the input needs to know it.
struct InputContext {
    pc::MouseState mouse;
    // A move of the program's pointer has been sent and not yet applied.
    bool mouse_move_pending = false;
    // The picture shown.
    int picture_width = 0;
    int picture_height = 0;
    bool paused = false;
    bool end_screen = false;
    // A key or click the program would get takes the run over (it went back, or it
    // replays a recording) before it reaches the PC.
    bool can_take_over = false;
};

// Where the input goes.
class InputTarget {
public:
    // Input for the PC, without a time: it gets that of the moment it came.
    virtual void ToPc(const pc::InputEvent& event) = 0;
    // A hotkey's or a backend button's action; the mouse mode is handled here.
    virtual void Act(HostAction action) = 0;
    virtual void Say(const std::string& message) = 0;
    // A key or a click at the end screen: the run is over.
    virtual void EndScreenDone() = 0;
    virtual void SetMouseCapture(bool captured) = 0;
    virtual void ShowCursor(bool shown) = 0;

protected:
    ~InputTarget() = default;
};

class UserInput {
public:
    UserInput(MouseMode mode, InputTarget& target) : mode_(mode), target_(target) {}

    // The run's state now; the mouse follows what changed.
    void Update(const InputContext& context);

    void Key(KeyUsage key, KeyAction action);
    void Button(pc::MouseButtonId button, bool down);
    void PointerAt(std::optional<PicturePoint> at);
    void PointerMotion(int dx, int dy);
    void Focus(bool focused);
    void CaptureEnded();
    // A backend's button; the mouse mode is switched here, the rest go to the target.
    void Action(HostAction action);
    // Releases every key and button the PC holds (a pause ended, the keyboard lost),
    // and puts the program's pointer where the cursor is.
    void ReleaseAll();
    // The run was taken over by a PC that holds nothing: the keys and buttons the
    // user holds (not a hotkey's) are pressed again, after the pointer is put where
    // the cursor is.
    void TakenOver();

    MouseMode Mode() const { return mode_; }

private:
    bool Graphics() const;
    bool MouseIsTheProgramsNow() const;
    // The cursor's point clamped into the picture, if the pointer is over the window.
    std::optional<PicturePoint> Target() const;
    void PointTo(bool always);
    void FollowMouse();
    void Capture(bool on);
    void Cursor(bool shown);
    std::string ToggleMouseMode();
    Modifiers Held() const;
    void ToPc(const std::vector<pc::InputEvent>& events);

    MouseMode mode_;
    InputTarget& target_;
    InputContext context_;
    HeldInput held_;
    // Keys down on the host (what the chords' modifiers are read from), and keys whose
    // press was a hotkey: their repeats and releases are the host's.
    std::array<bool, 256> down_{};
    std::array<bool, 256> taken_{};
    // Buttons whose press was the host's, a bit per pc::MouseButtonId.
    unsigned buttons_taken_ = 0;
    // Buttons the user holds, a bit per pc::MouseButtonId; for each key taken by a
    // hotkey that lasts while held, its action.
    unsigned buttons_down_ = 0;
    std::array<bool, 256> held_travel_{};
    // The key or click that took the run over, pressed in the run taken over even if
    // let go while it was being made.
    std::optional<KeyCode> trigger_key_;
    std::optional<pc::MouseButtonId> trigger_button_;
    std::optional<PicturePoint> cursor_;
    std::optional<PicturePoint> pointed_;
    bool focused_ = true;
    bool captured_ = false;
    std::optional<bool> cursor_shown_;
};

}  // namespace host
