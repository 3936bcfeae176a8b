// The end screen: the text a program left on the screen when it ended (the banner of
// noughts) stays shown, as the DOS screen kept showing it after the program returned,
// until a key, a click or closing, or until the run would have ended anyway (a
// script's quit, --frames). Its cursor blinks on at the PC's pace. This is when: which
// refresh it stands at, when its picture next changes, and when it is over.
#pragma once

#include <cstdint>
#include <optional>

#include "common/pc/clock.h"

namespace host {

class EndScreen {
public:
    // Shown from `first_refresh` (the one after the program's last) on, until PC time
    // `until` where the run has an end set.
    EndScreen(std::uint64_t first_refresh, std::optional<pc::Micros> until)
        : first_(first_refresh), until_(until) {}

    // The refresh the screen stands at at PC time `t`.
    std::uint64_t RefreshAt(pc::Micros t) const;
    // The PC time of the next change after `t`: the cursor's next blink, or the end.
    pc::Micros NextChangeUs(pc::Micros t) const;
    // A key, a click or closing ended it.
    void Done() { done_ = true; }
    bool Over(pc::Micros t) const { return done_ || (until_ && t >= *until_); }

private:
    std::uint64_t first_;
    std::optional<pc::Micros> until_;
    bool done_ = false;
};

}  // namespace host
