// A run on a thread of its own, beside a platform that must be called from the thread
// that set it up (SDL and its window: the main thread). The bridge is the backend the
// run sees, on the run's thread; the platform's own backend is served from its thread:
// what the user did crosses to the run as it came, the pictures, the views and what the
// run asks of the platform cross the other way. The run's thread never waits for the
// platform's, so a picture costs the run a copy, and a window that is busy (dragged,
// redrawn) never holds up the PC's clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/host/backend.h"
#include "common/host/user_event.h"

namespace host {

class BackendBridge final : public Backend {
public:
    // `platform` is served from the thread that calls Serve; it must have a real clock.
    explicit BackendBridge(Backend& platform);

    // On the platform's thread: serves it until the run has Finished.
    void Serve();
    // On the run's thread, as its last call: Serve returns.
    void Finished();

    // Backend, on the run's thread.
    bool RealTime() const override { return true; }
    pc::Micros NowUs() override;
    bool SleepUntil(pc::Micros deadline_us) override;
    void PumpEvents(UserEvents& events) override;
    bool ShowsPictures() const override { return true; }
    void Show(const pc::Picture& picture, const HostView& view) override;
    void ToggleFullscreen() override;
    void SetMouseCapture(bool captured) override;
    void ShowCursor(bool shown) override;
    void Saved(const std::string& path) override;
    std::optional<std::string> Screenshot() override;
    // The run's thread may call this too: it has nothing to wake.
    void Wake() override {}

private:
    using Task = std::function<void(Backend&)>;

    // What the platform reported, on its thread, for the run's next pump.
    void Record(const UserEvent& event);
    // Queues a task for the platform's thread and wakes it.
    void Post(Task task);

    Backend& platform_;
    UserEventRecorder recorder_{[this](const UserEvent& e) { Record(e); }};
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

    std::mutex mutex_;
    // The run waits on this for events.
    std::condition_variable events_came_;
    std::vector<UserEvent> events_;
    std::vector<Task> tasks_;
    // The newest picture and view for the platform, and whether it has shown them.
    pc::Picture picture_;
    HostView view_;
    bool picture_new_ = false;
    bool finished_ = false;
};

}  // namespace host
