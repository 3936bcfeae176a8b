// Sleeping on the window's events. Where the display server's connection can be
// watched (X), a sleep polls it beside an event counter that other threads write to
// wake it; elsewhere it sleeps on SDL's own wait, which other threads wake with an
// event of their own, and whose millisecond steps leave the last stretch to the finer
// system sleep, so that a wait ends on the retrace it waits for.
#include "common/host/window/window_clock.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace host {

namespace {

constexpr pc::Micros coarse_wait_margin_us = 500;
constexpr pc::Micros fine_sleep_below_us = 1500;

}  // namespace

WindowClock::WindowClock() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WindowClock::Start(std::optional<int> connection_fd) {
    connection_fd_ = connection_fd;
    wake_event_ = SDL_RegisterEvents(1);
}

WindowClock::~WindowClock() {
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

pc::Micros WindowClock::NowUs() const {
    return static_cast<pc::Micros>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count());
}

bool WindowClock::SleepUntil(pc::Micros deadline_us) {
    if (connection_fd_ && wake_fd_ >= 0) return SleepOnConnection(deadline_us);
    return SleepOnSdl(deadline_us);
}

void WindowClock::Wake() {
    if (connection_fd_ && wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        // A counter that is full already wakes the sleep as well.
        [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
        return;
    }
    if (wake_event_ == static_cast<unsigned>(-1)) return;
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
}

bool WindowClock::SleepOnConnection(pc::Micros deadline_us) {
    for (;;) {
        // What the connection has delivered becomes SDL's events; with none, a sleep
        // on the connection sees whatever comes next.
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return true;
        const pc::Micros now = NowUs();
        if (now >= deadline_us) return false;
        const pc::Micros left = deadline_us - now;
        pollfd fds[] = {{*connection_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const timespec timeout{static_cast<time_t>(left / 1'000'000),
                               static_cast<long>(left % 1'000'000) * 1000};
        if (::ppoll(fds, 2, &timeout, nullptr) <= 0) continue;
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_fd_, &count, sizeof count);
            return true;
        }
    }
}

bool WindowClock::SleepOnSdl(pc::Micros deadline_us) {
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
