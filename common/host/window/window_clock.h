// The window's clock: the host's monotonic clock, and sleeps that end early when the
// window has events or another thread wakes the window's. The core paces the PC on it.
#pragma once

#include <chrono>
#include <optional>

#include "common/pc/clock.h"

namespace host {

class WindowClock {
public:
    WindowClock();
    ~WindowClock();
    WindowClock(const WindowClock&) = delete;
    WindowClock& operator=(const WindowClock&) = delete;

    // Once SDL has started: sleeps watch the display server's connection itself where
    // it has one (X), so that a wake from another thread costs the server nothing.
    void Start(std::optional<int> connection_fd);

    pc::Micros NowUs() const;
    // Sleeps until the clock reads `deadline_us`, or until the window has an event or
    // Wake was called (then true, the event left in the queue).
    bool SleepUntil(pc::Micros deadline_us);
    // From any thread: ends a sleep, or the next one, early.
    void Wake();

private:
    using Clock = std::chrono::steady_clock;
    bool SleepOnConnection(pc::Micros deadline_us);
    bool SleepOnSdl(pc::Micros deadline_us);

    Clock::time_point start_ = Clock::now();
    std::optional<int> connection_fd_;
    int wake_fd_ = -1;
    // SDL's own wake, where there is no connection to watch.
    unsigned wake_event_ = 0;
};

}  // namespace host
