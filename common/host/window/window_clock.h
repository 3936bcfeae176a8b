// The window's clock: the host's monotonic clock, and sleeps that end early when the
// window has events. The core paces the PC on it.
#pragma once

#include <chrono>

#include "common/pc/clock.h"

namespace host {

class WindowClock {
public:
    pc::Micros NowUs() const;
    // Sleeps until the clock reads `deadline_us`, or until the window has an event
    // (then true, the event left in the queue).
    bool SleepUntil(pc::Micros deadline_us) const;

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_ = Clock::now();
};

}  // namespace host
