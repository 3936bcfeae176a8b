// Host keyboard and mouse events as the PC's input: set-1 key codes with real make
// and break, the pointer's position in the picture or relative mouse motion, and the
// host's own hotkeys taken out.
#pragma once

#include <SDL_events.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/host/held_input.h"
#include "common/host/window/hotkeys.h"
#include "common/pc/input_event.h"

namespace host {

// A pixel of the picture, counted from its top-left corner; outside the picture
// where the window's point is in the bars around it or beyond.
struct PicturePoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PicturePoint&, const PicturePoint&) = default;
};

// The picture pixel under a point of the window, the picture letterboxed at 4:3 in
// a window of that size.
PicturePoint PicturePixelAt(int window_x, int window_y, int window_width, int window_height,
                            int picture_width, int picture_height);

// The PC's events come out without a time; the host stamps them.
class InputTranslator {
public:
    // A key press or release. A hotkey chord gives no input and names the hotkey;
    // the repeats and the release of its key are taken too.
    Hotkey Key(const SDL_KeyboardEvent& e, std::vector<pc::InputEvent>& out);
    // A button press or release. A press while the program does not have the
    // buttons (in capture mode, before the capture) is the host's: it asks for the
    // capture, returning true, and its release is the host's too.
    bool Button(const SDL_MouseButtonEvent& e, bool program_has_buttons,
                std::vector<pc::InputEvent>& out);
    // Captured: relative motion, in mickeys.
    void Motion(const SDL_MouseMotionEvent& e, bool captured, std::vector<pc::InputEvent>& out);
    // Seamless: the pointer to a picture pixel (clamped into a picture of that size),
    // once for each pixel it comes to.
    void PointTo(PicturePoint at, int picture_width, int picture_height,
                 std::vector<pc::InputEvent>& out);
    // The next PointTo is sent even to the pixel of the last.
    void ForgetPoint() { pointed_.reset(); }
    // The window lost the keyboard: every key and button still down is released.
    void ReleaseAll(std::vector<pc::InputEvent>& out);

private:
    HeldInput held_;
    // Host keys whose press was a hotkey; buttons whose press was the host's, a bit
    // per pc::MouseButtonId.
    std::array<bool, SDL_NUM_SCANCODES> taken_{};
    unsigned buttons_taken_ = 0;
    std::optional<PicturePoint> pointed_;
};

}  // namespace host
