// The bridge between the run's thread and the platform's.
#include "common/host/backend_bridge.h"

#include <utility>

namespace host {

namespace {

// The platform's thread wakes at least this often, should a wake go astray.
constexpr pc::Micros serve_wait_us = 250'000;

}  // namespace

// The platform is kept by reference, so it must outlive the bridge. The run's clock, start_,
// begins when the bridge is constructed.
BackendBridge::BackendBridge(Backend& platform) : platform_(platform) {}

// ---- the platform's thread ----

void BackendBridge::Serve() {
    pc::Picture drawing;
    HostView drawing_view;
    std::vector<Task> tasks;
    // No pump may happen with mutex_ held: recorder_ hands what it gets to Record, which locks
    // that same mutex.
    platform_.PumpEvents(recorder_);
    for (;;) {
        bool show = false;
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            tasks.swap(tasks_);
            if (picture_new_) {
                // The run's next picture goes into the buffer just drawn.
                std::swap(drawing, picture_);
                drawing_view = view_;
                picture_new_ = false;
                show = true;
            }
        }
        // Tasks run with the lock released, so a slow one does not hold up the run's thread. They
        // also run before the picture, so a task posted after a Show can still overtake that
        // picture.
        for (Task& task : tasks) task(platform_);
        tasks.clear();
        if (show) platform_.Show(drawing, drawing_view);
        // The platform's events and the run's wakes both end the sleep.
        if (platform_.SleepUntil(platform_.NowUs() + serve_wait_us))
            platform_.PumpEvents(recorder_);
    }
}

void BackendBridge::Record(const UserEvent& event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    events_came_.notify_one();
}

// ---- the run's thread ----

void BackendBridge::Finished() {
    {
        // Serve reads the flag at the top of its loop. The wake below only shortens its sleep,
        // which would end by itself after serve_wait_us.
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    platform_.Wake();
}

pc::Micros BackendBridge::NowUs() {
    return static_cast<pc::Micros>(std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - start_)
                                       .count());
}

// The deadline counts from start_, as NowUs does. True as soon as an event is queued, even one
// that came before the call; false when the deadline passes with none.
bool BackendBridge::SleepUntil(pc::Micros deadline_us) {
    std::unique_lock lock(mutex_);
    return events_came_.wait_until(lock, start_ + std::chrono::microseconds(deadline_us),
                                   [this] { return !events_.empty(); });
}

void BackendBridge::PumpEvents(UserEvents& events) {
    std::vector<UserEvent> came;
    {
        std::lock_guard lock(mutex_);
        // The queue is emptied in one swap, and delivery goes on without the lock, so Record can
        // add events meanwhile; those wait for the next pump.
        came.swap(events_);
    }
    for (const UserEvent& e : came) Deliver(e, events);
}

void BackendBridge::Show(const pc::Picture& picture, const HostView& view) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // Only the newest picture is kept: after three calls before Serve takes one, the third is
        // shown and the platform was woken once.
        picture_ = picture;
        view_ = view;
        // A picture the platform has not taken yet has woken it already.
        wake = !picture_new_;
        picture_new_ = true;
    }
    if (wake) platform_.Wake();
}

void BackendBridge::Post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    platform_.Wake();
}

void BackendBridge::ToggleFullscreen() {
    Post([](Backend& b) { b.ToggleFullscreen(); });
}

void BackendBridge::SetMouseCapture(bool captured) {
    Post([captured](Backend& b) { b.SetMouseCapture(captured); });
}

void BackendBridge::ShowCursor(bool shown) {
    Post([shown](Backend& b) { b.ShowCursor(shown); });
}

void BackendBridge::Saved(const std::string& path) {
    // The path is captured by value, because the task runs after this call has returned.
    Post([path](Backend& b) { b.Saved(path); });
}

// Unlike the other requests, this one blocks the run's thread until Serve has run the task, since
// an answer must come back. Called on Serve's own thread, it would wait for itself.
std::optional<std::string> BackendBridge::Screenshot() {
    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<std::string> said;
    Post([&](Backend& b) {
        std::optional<std::string> answer = b.Screenshot();
        {
            std::lock_guard lock(done_mutex);
            said = std::move(answer);
            done = true;
        }
        done_cv.notify_one();
    });
    std::unique_lock lock(done_mutex);
    done_cv.wait(lock, [&] { return done; });
    return said;
}

}  // namespace host
