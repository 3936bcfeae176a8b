// Travel in the run's time through the host core: a Session on a backend whose clock
// is the test's, driven by the keys a user presses (Pause, Left, Right, Ctrl+Home,
// Ctrl+End, a key that takes over), with the pictures from the ring alone and, with a
// ring too small to hold them, from the travel service. Every picture shown while
// going back is the straight headless run's of that refresh, and a run taken over
// and saved replays through the executable.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/host/outputs.h"
#include "common/host/session.h"
#include "common/host/travel/tests/travel_fixture.h"
#include "common/host/travel/travel_client.h"
#include "common/tests/run_program.h"

namespace spin {
void Program();
}  // namespace spin

namespace {

using pc::Micros;

const std::string spinauto = MODE13_BINARY_DIR "/spin/spinauto";

constexpr host::KeyUsage usage_insert = 0x49;
constexpr host::KeyUsage usage_space = 0x2C;
constexpr host::KeyUsage usage_backspace = 0x2A;

// A platform whose clock the test moves: a sleep goes to its deadline at once, unless
// something the user does comes first; once `real_sleeps` is set, a sleep also waits
// that long in real time (a little at most), so that the travel service's pictures,
// made in real time, can come.
class TestBackend final : public host::Backend {
public:
    Micros now_us = 1'000'000;
    bool real_sleeps = false;
    std::deque<std::pair<Micros, std::function<void(host::UserEvents&)>>> arrivals;
    struct Shown {
        pc::Picture picture;
        host::HostView view;
    };
    std::vector<Shown> shown;

    bool RealTime() const override { return true; }
    Micros NowUs() override { return now_us; }
    bool SleepUntil(Micros deadline_us) override {
        const Micros until =
            !arrivals.empty() ? std::min(deadline_us, arrivals.front().first) : deadline_us;
        if (real_sleeps && until > now_us)
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::min<Micros>(until - now_us, 5000)));
        now_us = std::max(now_us, until);
        return !arrivals.empty() && arrivals.front().first <= now_us;
    }
    void PumpEvents(host::UserEvents& events) override {
        while (!arrivals.empty() && arrivals.front().first <= now_us) {
            const auto happen = arrivals.front().second;
            arrivals.pop_front();
            happen(events);
        }
    }
    bool ShowsPictures() const override { return true; }
    void Show(const pc::Picture& picture, const host::HostView& view) override {
        shown.push_back({picture, view});
    }
};

// The travel service from the spinauto executable (this test binary is none).
std::unique_ptr<host::travel::TravelSource> StartSpinautoService(
    const host::travel::RunOrigin& origin, std::string& error) {
    return host::travel::TravelService::Start(origin, error, spinauto);
}

// Long enough, in the clock's time that real time keeps up with while a picture is
// awaited, for the first picture of the service, which catches up from power-on.
constexpr Micros first_picture_us = 5'000'000;

struct Gesture {
    Micros after_us;  // after the one before
    std::function<void(host::UserEvents&)> does;
};

std::function<void(host::UserEvents&)> Tap(host::KeyUsage key) {
    return [key](host::UserEvents& e) {
        e.Key(key, host::KeyAction::Down);
        e.Key(key, host::KeyAction::Up);
    };
}

std::function<void(host::UserEvents&)> Chord(host::KeyUsage key) {
    return [key](host::UserEvents& e) {
        e.Key(host::hid::left_ctrl, host::KeyAction::Down);
        e.Key(key, host::KeyAction::Down);
        e.Key(key, host::KeyAction::Up);
        e.Key(host::hid::left_ctrl, host::KeyAction::Up);
    };
}

struct TravelRun {
    std::vector<TestBackend::Shown> shown;
    int status = -1;
    std::string recording;  // the path of the run as it stood at its end
};

// spinauto from noon in a Session, the gestures at their times, then a close.
TravelRun RunWithGestures(const std::string& name, bool service, std::vector<Gesture> gestures) {
    TravelRun result;
    const std::string folder = testing_support::ScratchFolder(name);
    result.recording = folder + "/run.replay";
    // A fresh thread: the program's state starts afresh on each.
    std::thread run([&] {
        TestBackend backend;
        Micros at = backend.now_us;
        for (Gesture& g : gestures) {
            at += g.after_us;
            backend.arrivals.emplace_back(at, std::move(g.does));
        }
        backend.arrivals.emplace_back(at + 300'000, [](host::UserEvents& e) { e.Close(); });
        host::Options options;
        host::Outputs outputs("spinauto", options, nullptr);
        pc::PcConfig config;
        config.time_of_day_cs = 12 * 3600 * 100;
        pc::Pc machine(config);
        host::RunLog log;
        log.settings = {"spinauto",        config.time_of_day_cs,   config.disk_time,
                        config.heap_bytes, config.dos_memory_bytes, std::nullopt};
        log.record = true;
        host::Session session(options, machine, backend, outputs, log);
        // A ring of one picture's room leaves every step back to the service.
        session.AllowTravel(service ? StartSpinautoService : nullptr, config, folder,
                            service ? 70'000 : host::travel::default_ring_bytes);
        // From the first gesture on, the clock waits for the service's pictures.
        auto& first = backend.arrivals.front().second;
        first = [&backend, inner = std::move(first)](host::UserEvents& e) {
            backend.real_sleeps = true;
            inner(e);
        };
        result.status = session.Run(spin::Program);
        EXPECT_FALSE(session.WriteRecording(result.recording));
        result.shown = std::move(backend.shown);
    });
    run.join();
    return result;
}

// The refreshes shown after the first pause, each picture held against the straight
// run's; the refreshes in the order shown, each once where shown again.
std::vector<std::uint64_t> CheckedAfterPause(const TravelRun& run,
                                             const std::vector<pc::Picture>& straight) {
    std::vector<std::uint64_t> order;
    bool paused = false;
    for (const TestBackend::Shown& s : run.shown) {
        if (!paused && !s.view.paused) continue;
        paused = true;
        if (s.view.taken_over) break;
        const std::uint64_t r = s.view.refresh;
        EXPECT_GE(r, 1u);
        if (r < 1 || r > straight.size()) {
            ADD_FAILURE() << "refresh " << r << " is beyond the straight run";
            continue;
        }
        EXPECT_TRUE(s.picture == straight[r - 1])
            << "refresh " << r << " (" << s.view.title << ") is not the straight run's";
        if (order.empty() || order.back() != r) order.push_back(r);
    }
    return order;
}

// Its own folder for each test: the tests may run side by side.
travel_testing::StraightRun StraightSpinauto(const std::string& name) {
    return travel_testing::Straight(spinauto, "spinauto", name, "@600 quit\n");
}

TEST(SessionTravel, PausedStepsBackTenAndForwardTenToTheStraightRunsPictures) {
    const std::vector<pc::Picture> straight = StraightSpinauto("session_travel_straight").pictures;
    for (const bool service : {false, true}) {
        SCOPED_TRACE(service ? "from the travel service" : "from the ring");
        std::vector<Gesture> gestures = {{2'000'000, Tap(host::hid::pause)}};
        // A step before the one gone to is shown goes on from that one, so each waits
        // for its picture: the service's first, which it makes catching up from
        // power-on, can take a while on a busy machine.
        for (int i = 0; i < 10; ++i)
            gestures.push_back({i == 1 ? first_picture_us : 300'000,
                                Tap(i % 2 == 0 ? host::hid::left : usage_backspace)});
        for (int i = 0; i < 10; ++i)
            gestures.push_back({300'000, Tap(i % 2 == 0 ? host::hid::right : usage_space)});
        // At the newest again, a step is the live run's; then to power-on and back.
        gestures.push_back({300'000, Tap(host::hid::right)});
        gestures.push_back({300'000, Chord(host::hid::home)});
        gestures.push_back({first_picture_us, Chord(host::hid::end)});
        const TravelRun run = RunWithGestures("session_travel_steps", service, gestures);
        EXPECT_EQ(run.status, 0);
        const std::vector<std::uint64_t> order = CheckedAfterPause(run, straight);
        ASSERT_GE(order.size(), 23u);
        const std::uint64_t p = order.front();
        std::vector<std::uint64_t> expected;
        for (std::uint64_t r = p; r + 10 >= p; --r) expected.push_back(r);
        for (std::uint64_t r = p - 9; r <= p + 1; ++r) expected.push_back(r);
        expected.push_back(1);
        expected.push_back(p + 1);
        EXPECT_EQ(order, expected);
    }
}

TEST(SessionTravel, TakenOverAtARefreshGoneBackToItGoesOnFromThereAndReplays) {
    const std::vector<pc::Picture> straight =
        StraightSpinauto("session_travel_take_over_straight").pictures;
    std::vector<Gesture> gestures = {{2'000'000, Tap(host::hid::pause)}};
    for (int i = 0; i < 20; ++i)
        gestures.push_back({i == 1 ? first_picture_us : 100'000, Tap(host::hid::left)});
    // Insert turns the cloud about x: the run goes on from there with it.
    gestures.push_back({300'000, Tap(usage_insert)});
    // Two seconds of it, then back five refreshes: the service makes them of the run
    // as it now stands.
    gestures.push_back({2'000'000, Tap(host::hid::pause)});
    for (int i = 0; i < 5; ++i)
        gestures.push_back({i == 1 ? first_picture_us : 300'000, Tap(host::hid::left)});
    const TravelRun run = RunWithGestures("session_travel_take_over", true, gestures);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::uint64_t> order = CheckedAfterPause(run, straight);
    ASSERT_GE(order.size(), 21u);
    const std::uint64_t back_to = order.front() - 20;
    EXPECT_EQ(order.back(), back_to);
    // The first picture taken over is the next refresh's; it says so.
    std::optional<host::HostView> first_taken;
    for (const TestBackend::Shown& s : run.shown)
        if (s.view.taken_over) {
            first_taken = s.view;
            break;
        }
    ASSERT_TRUE(first_taken);
    EXPECT_EQ(first_taken->refresh, back_to) << first_taken->title;
    EXPECT_NE(first_taken->title.find("taken over"), std::string::npos) << first_taken->title;

    // Its recording is the run as it now stands: up to the take-over, the straight
    // run's input (none); then the key; and it replays to its end.
    const std::string text = testing_support::ReadFile(run.recording);
    const host::Script script = host::ParseScript(text);
    ASSERT_TRUE(script.errors.empty()) << text;
    ASSERT_FALSE(script.events.empty()) << text;
    EXPECT_GT(script.events.front().time_us, pc::PictureTimeUs(back_to)) << text;
    EXPECT_EQ(script.events.front().kind, pc::InputKind::KeyDown);
    const testing_support::RunResult replay =
        testing_support::Run(spinauto, {"--headless", "--input", run.recording});
    EXPECT_EQ(replay.status, 0) << replay.err;
    // The replay, refresh by refresh, is the straight run's up to the take-over.
    const testing_support::HeadlessRun again = testing_support::RunHeadless(
        spinauto, "session_travel_take_over_again", "", {"--input", run.recording});
    ASSERT_GE(again.pictures.size(), back_to + 70);
    for (std::uint64_t r = 1; r <= back_to; ++r)
        ASSERT_TRUE(again.pictures[r - 1] == straight[r - 1]) << r;
    // After it, Insert turned the cloud: the run differs from the straight one.
    EXPECT_FALSE(again.pictures[back_to + 69] == straight[back_to + 69]);
    // Gone back after the take-over, the pictures are those of the run taken over.
    std::vector<std::uint64_t> back_again;
    bool taken = false;
    for (const TestBackend::Shown& s : run.shown) {
        taken = taken || s.view.taken_over;
        if (!taken || !s.view.travelled) continue;
        const std::uint64_t r = s.view.refresh;
        ASSERT_LE(r, again.pictures.size());
        EXPECT_TRUE(s.picture == again.pictures[r - 1]) << "refresh " << r;
        if (back_again.empty() || back_again.back() != r) back_again.push_back(r);
    }
    ASSERT_EQ(back_again.size(), 5u) << testing::PrintToString(back_again);
    EXPECT_GT(back_again.back(), back_to);
}

}  // namespace
