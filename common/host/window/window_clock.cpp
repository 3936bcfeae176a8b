// Sleeping on SDL's event queue. Its wait has millisecond steps, so the last stretch
// of a sleep is slept with the finer system sleep, so that a wait ends on the retrace
// it waits for.
#include "common/host/window/window_clock.h"

#include <SDL.h>

#include <thread>

namespace host {

namespace {

constexpr pc::Micros coarse_wait_margin_us = 500;
constexpr pc::Micros fine_sleep_below_us = 1500;

}  // namespace

pc::Micros WindowClock::NowUs() const {
    return static_cast<pc::Micros>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count());
}

bool WindowClock::SleepUntil(pc::Micros deadline_us) const {
    for (;;) {
        const pc::Micros now = NowUs();
        if (now >= deadline_us) return false;
        const pc::Micros left = deadline_us - now;
        if (left < fine_sleep_below_us) {
            std::this_thread::sleep_until(start_ + std::chrono::microseconds(deadline_us));
            continue;
        }
        // A null event leaves what arrived in the queue for the pump.
        if (SDL_WaitEventTimeout(nullptr,
                                 static_cast<int>((left - coarse_wait_margin_us) / 1000)) != 0)
            return true;
    }
}

}  // namespace host
