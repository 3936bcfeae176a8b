// The hold of presses. A key or button pressed on the host is held for the PC exactly
// long enough to last one refresh, and never longer: its release is applied at its own
// time, or, where that comes sooner, just after the press has lasted 14268 us (a poll
// at that very moment still sees the press). So a tap of no length, which no keyboard
// makes but automation and remote desktops do, lasts as a real press; and a press and
// release that both fall between two polls of a program are missed, as on the PC.
// Typematic repeats of a held key do not begin a new hold, and the events of one key
// or button reach the PC in the order they were made.
//
// The hold decides times alone, from the events' own; the PC applies what it is given
// at those times, and a recording of what it applied replays without the hold.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "common/pc/clock.h"
#include "common/pc/input_event.h"

namespace host {

class PressHold {
public:
    using Post = std::function<void(const pc::InputEvent&)>;
    // `post` takes each event with the PC time it is to be applied at.
    explicit PressHold(Post post) : post_(std::move(post)) {}

    // An event at its own time, in the order they were made.
    void Add(const pc::InputEvent& event) { post_(Held(event)); }
    // The same, but the event at the time it is to be applied is returned instead
    // of posted.
    pc::InputEvent Held(const pc::InputEvent& event);

    // The earliest a release of a press at `pressed_us` is applied.
    static constexpr pc::Micros EarliestRelease(pc::Micros pressed_us) {
        return pressed_us + pc::refresh_period_us + 1;
    }

private:
    // A key by its make code (0x80 added for the prefixed ones), a button after them.
    using Control = int;
    static std::optional<Control> ControlOf(const pc::InputEvent& e);
    struct State {
        bool down = false;
        pc::Micros pressed_us = 0;
        pc::Micros last_us = 0;
    };

    Post post_;
    std::map<Control, State> states_;
};

}  // namespace host
