// The host core on a backend with a real clock, that clock in the test's hands: the
// PC never runs ahead of it, catches up when it fell behind and gives up what it lost
// beyond a quarter of a second, events get the PC time of the moment they arrived,
// and a run so paced is the same run headless.
#include "common/host/session.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "common/frame/frame.h"
#include "common/host/clips.h"
#include "common/host/headless.h"
#include "common/host/input_script.h"
#include "common/host/outputs.h"
#include "common/pc/calls.h"
#include "common/pc/pc.h"

namespace {

using pc::Micros;

// A platform whose real clock moves only as the test says: by `compute_us` at every
// reading (a program that computes), and to the deadline of each sleep unless an
// event arrives first.
class FakeClockBackend final : public host::Backend {
public:
    Micros now_us = 5'000'000;
    Micros compute_us = 0;
    Micros oversleep_us = 0;
    // What the user does, in the order it arrives, each at a real time.
    std::deque<std::pair<Micros, std::function<void(host::UserEvents&)>>> arrivals;
    // At each pump, the real time that passed outside sleeps since the one before.
    std::vector<Micros> awake_between_pumps;
    Micros awake_us = 0;
    // The real time and the PC time of each picture shown.
    std::vector<std::pair<Micros, Micros>> shown;
    std::function<void()> on_show;
    std::vector<host::HostView> views;

    bool RealTime() const override { return true; }
    Micros NowUs() override {
        awake_us += compute_us;
        return now_us += compute_us;
    }
    bool SleepUntil(Micros deadline_us) override {
        if (!arrivals.empty() && arrivals.front().first <= deadline_us) {
            now_us = std::max(now_us, arrivals.front().first);
            return true;
        }
        now_us = std::max(now_us, deadline_us + oversleep_us);
        return false;
    }
    void PumpEvents(host::UserEvents& events) override {
        awake_between_pumps.push_back(awake_us);
        awake_us = 0;
        while (!arrivals.empty() && arrivals.front().first <= now_us) {
            const auto happen = arrivals.front().second;
            arrivals.pop_front();
            happen(events);
        }
    }
    bool ShowsPictures() const override { return true; }
    void Show(const pc::Picture&, const host::HostView& view) override {
        shown.emplace_back(now_us, pc::Pc::Current().Now());
        views.push_back(view);
        if (on_show) on_show();
    }
};

// A key by its HID usage going down or up, as a backend reports it.
std::function<void(host::UserEvents&)> Key(host::KeyUsage key, bool down) {
    return [=](host::UserEvents& events) {
        events.Key(key, down ? host::KeyAction::Down : host::KeyAction::Up);
    };
}

constexpr host::KeyUsage usage_a = 0x04;  // set-1 0x1E

// A program that waits for each retrace and then polls the keyboard port, keeping
// every byte it saw with the PC time it saw it.
namespace probe {
std::vector<std::pair<Micros, std::uint8_t>> seen;
int busy_calls = 0;  // port writes each frame between the retrace and the poll
void Program() {
    for (;;) {
        frame::WaitRetrace();
        for (int i = 0; i < busy_calls; ++i) pc::OutPort(0x3C8, 0);
        const std::uint8_t b = frame::ReadScancode();
        if (seen.empty() || seen.back().second != b) seen.emplace_back(pc::Pc::Current().Now(), b);
    }
}
}  // namespace probe

struct RunResult {
    std::vector<std::pair<Micros, std::uint8_t>> seen;
    std::vector<pc::InputEvent> applied;
    int status = -1;
};

RunResult RunOn(host::Backend& backend, std::uint64_t frames,
                const std::vector<pc::InputEvent>& posted = {}) {
    host::Options options;
    options.frames = frames;
    host::Outputs outputs("probe", options, nullptr);
    pc::Pc machine;
    for (const pc::InputEvent& e : posted) machine.Post(e);
    frame::MaskKeyboardIrq();
    probe::seen.clear();
    // A run that records keeps what its PC applied.
    host::RunLog log;
    log.record = true;
    host::Session session(options, machine, backend, outputs, log);
    RunResult r;
    r.status = session.Run(probe::Program);
    r.seen = probe::seen;
    r.applied = session.Applied();
    return r;
}

TEST(Session, TheClockNeverRunsAheadOfRealTimeAndAPictureShowsAtItsMoment) {
    FakeClockBackend backend;
    const Micros start = backend.now_us;
    probe::busy_calls = 0;
    RunOn(backend, 70);
    ASSERT_EQ(backend.shown.size(), 70u);
    for (const auto& [real, pc_time] : backend.shown) {
        EXPECT_EQ(real - start, pc_time) << "a picture shown late or early";
    }
}

TEST(Session, EventsGetThePcTimeOfTheMomentTheyArrived) {
    FakeClockBackend backend;
    const Micros start = backend.now_us;
    probe::busy_calls = 0;
    // Between two retraces, while the PC sleeps: the PC time that real time stands for.
    backend.arrivals.push_back({start + 100'000, Key(usage_a, true)});
    backend.arrivals.push_back({start + 250'000, Key(usage_a, false)});
    const RunResult r = RunOn(backend, 40);
    ASSERT_EQ(r.applied.size(), 2u);
    EXPECT_EQ(r.applied[0].time_us, 100'000u);
    EXPECT_EQ(r.applied[1].time_us, 250'000u);
    // The program saw each at its next poll, after the next retrace.
    ASSERT_EQ(r.seen.size(), 3u);
    EXPECT_EQ(r.seen[1].second, 0x1E);
    EXPECT_EQ(r.seen[1].first, pc::RetraceStartUs(8));
    EXPECT_EQ(r.seen[2].second, 0x9E);
}

// A tap of no length from the backend, as automation makes it, is held for the PC one
// refresh: the program that polls after each retrace sees it, and its release comes
// just after the press has lasted 14268 us.
TEST(Session, ATapOfNoLengthIsHeldForThePcOneRefresh) {
    FakeClockBackend backend;
    const Micros start = backend.now_us;
    probe::busy_calls = 0;
    backend.arrivals.push_back({start + 100'000, [](host::UserEvents& events) {
                                    events.Key(usage_a, host::KeyAction::Down);
                                    events.Key(usage_a, host::KeyAction::Up);
                                }});
    const RunResult r = RunOn(backend, 40);
    ASSERT_EQ(r.applied.size(), 2u);
    EXPECT_EQ(r.applied[0].time_us, 100'000u);
    EXPECT_EQ(r.applied[1].time_us, 100'000u + pc::refresh_period_us + 1);
    ASSERT_EQ(r.seen.size(), 3u);
    EXPECT_EQ(r.seen[1].second, 0x1E);
    EXPECT_EQ(r.seen[1].first, pc::RetraceStartUs(8));
    EXPECT_EQ(r.seen[2].second, 0x9E);
    EXPECT_EQ(r.seen[2].first, pc::RetraceStartUs(9));
}

TEST(Session, EventsWhileTheProgramComputesComeAfterEveryMomentReached) {
    FakeClockBackend backend;
    // Each frame's 2000 port writes take 10 ms of real time, none of the PC's.
    backend.compute_us = 5;
    probe::busy_calls = 2000;
    const Micros start = backend.now_us;
    backend.arrivals.push_back({start + 50'000, Key(usage_a, true)});
    const RunResult r = RunOn(backend, 30);
    probe::busy_calls = 0;
    ASSERT_EQ(r.applied.size(), 1u);
    // It arrived 50 ms into the run by the real clock, while the PC stood at a
    // retrace; it is read at the next pump, and comes at the PC time of that moment.
    EXPECT_GT(r.applied[0].time_us, pc::RetraceStartUs(3));
    EXPECT_GE(r.applied[0].time_us, 50'000u);
    EXPECT_LE(r.applied[0].time_us, 50'000u + host::pump_interval_us + 10 * backend.compute_us);
    // A program that computes still has its events read every few milliseconds.
    ASSERT_GT(backend.awake_between_pumps.size(), 60u);
    for (std::size_t i = 0; i < backend.awake_between_pumps.size(); ++i)
        EXPECT_LE(backend.awake_between_pumps[i], host::pump_interval_us + 4 * backend.compute_us)
            << "pump " << i;
}

TEST(Session, AClockBehindCatchesUpButFarBehindDropsTheRest) {
    struct Case {
        const char* what;
        Micros lag_us;
        std::size_t least_unshown, most_unshown;
    };
    const Case cases[] = {
        // Caught up without sleeping and without showing what is already past.
        {"a busy moment", 200'000, 200'000 / pc::refresh_period_us - 2,
         200'000 / pc::refresh_period_us},
        // A suspended machine: the clock gives up what it lost and does not race.
        {"a suspension", 10'000'000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClockBackend backend;
        probe::busy_calls = 0;
        backend.on_show = [&] {
            if (backend.shown.size() == 50) backend.now_us += c.lag_us;
        };
        RunOn(backend, 200);
        const std::size_t unshown = 200 - backend.shown.size();
        EXPECT_GE(unshown, c.least_unshown);
        EXPECT_LE(unshown, c.most_unshown);
        // Then every picture shows at its moment again.
        const auto& settled = backend.shown[70];
        const auto& last = backend.shown.back();
        EXPECT_EQ(last.first - settled.first, last.second - settled.second);
    }
}

TEST(Session, ARunPacedOnARealClockIsTheSameRunHeadless) {
    FakeClockBackend backend;
    const Micros start = backend.now_us;
    backend.compute_us = 3;
    probe::busy_calls = 500;
    for (int i = 0; i < 12; ++i)
        backend.arrivals.push_back({start + 37'000 + 61'003 * static_cast<Micros>(i),
                                    Key(static_cast<host::KeyUsage>(0x14 + i / 2), i % 2 == 0)});
    const RunResult paced = RunOn(backend, 120);
    ASSERT_EQ(paced.applied.size(), 12u);

    host::HeadlessBackend headless;
    const RunResult replayed = RunOn(headless, 120, paced.applied);
    probe::busy_calls = 0;
    EXPECT_EQ(replayed.seen, paced.seen);
    EXPECT_EQ(replayed.status, paced.status);
    ASSERT_EQ(replayed.applied.size(), paced.applied.size());
    for (std::size_t i = 0; i < paced.applied.size(); ++i)
        EXPECT_EQ(replayed.applied[i].time_us, paced.applied[i].time_us) << i;
}

// The clips a window's Ctrl+F7 gives, kept instead of made.
class KeptClips final : public host::ClipMaker {
public:
    std::vector<host::Clip> clips;
    std::optional<std::string> Make(host::Clip clip) override {
        clips.push_back(std::move(clip));
        return std::nullopt;
    }
    std::vector<std::string> Poll() override { return {}; }
    bool FinishAll(const std::string&) override { return true; }
};

// A chord pressed and let go at one moment, as automation gives it.
std::function<void(host::UserEvents&)> Chord(host::KeyUsage modifier, host::KeyUsage key) {
    return [=](host::UserEvents& events) {
        events.Key(modifier, host::KeyAction::Down);
        events.Key(key, host::KeyAction::Down);
        events.Key(key, host::KeyAction::Up);
        events.Key(modifier, host::KeyAction::Up);
    };
}

// The pictures taken up to PC time `t`.
std::uint64_t PicturesBy(Micros t) {
    std::uint64_t k = 0;
    while (pc::PictureTimeUs(k + 1) <= t) ++k;
    return k;
}

// Ctrl+F7 marks a clip's first and last refresh and does nothing else while it is
// recorded; what it hands on is the run itself, which replays to beyond its last
// refresh. A clip still open when the run ends holds the rest of it, and each clip's
// video has a name of its own though none is written yet.
TEST(Session, ACtrlF7ClipIsTheRunAndTheRefreshesBetweenThePresses) {
    FakeClockBackend backend;
    const Micros start = backend.now_us;
    for (const Micros at : {200'000, 900'000, 1'500'000})
        backend.arrivals.push_back({start + at, Chord(host::hid::left_ctrl, host::hid::f7)});
    host::Options options;
    options.frames = 150;
    host::Outputs outputs("probe", options, nullptr);
    pc::Pc machine;
    frame::MaskKeyboardIrq();
    host::RunLog log;
    log.settings.program = "probe";
    log.record = true;
    host::Session session(options, machine, backend, outputs, log);
    KeptClips kept;
    session.AttachClips(&kept);
    session.Run(probe::Program);

    ASSERT_EQ(kept.clips.size(), 2u);
    // The Ctrl of each chord reached the program, at the PC time of its press.
    std::vector<Micros> pressed;
    for (const pc::InputEvent& e : session.Applied())
        if (e.kind == pc::InputKind::KeyDown) pressed.push_back(e.time_us);
    ASSERT_EQ(pressed.size(), 3u);
    const host::Clip& first = kept.clips[0];
    const host::Clip& second = kept.clips[1];
    EXPECT_NEAR(static_cast<double>(first.first), static_cast<double>(PicturesBy(pressed[0]) + 1),
                1.0);
    ASSERT_TRUE(first.last.has_value());
    EXPECT_NEAR(static_cast<double>(*first.last), static_cast<double>(PicturesBy(pressed[1])), 1.0);
    EXPECT_NEAR(static_cast<double>(second.first), static_cast<double>(PicturesBy(pressed[2]) + 1),
                1.0);
    EXPECT_FALSE(second.last.has_value()) << "open at the end: to the run's end";
    EXPECT_EQ(first.path, "probe-001.mp4");
    EXPECT_EQ(second.path, "probe-002.mp4");
    EXPECT_EQ(first.choice, host::VideoChoice{});

    const host::Script replay = host::ParseScript(first.replay);
    EXPECT_TRUE(replay.errors.empty());
    EXPECT_TRUE(replay.Replay());
    EXPECT_EQ(replay.program, "probe");
    ASSERT_TRUE(replay.end.has_value());
    EXPECT_GE(replay.end->refreshes, *first.last);
    const host::Script whole = host::ParseScript(second.replay);
    ASSERT_TRUE(whole.end.has_value());
    EXPECT_EQ(whole.end->refreshes, 150u) << "the second is the run to its end";

    bool titled = false;
    for (const host::HostView& view : backend.views)
        titled = titled || view.title == "probe - recording";
    EXPECT_TRUE(titled);
    EXPECT_EQ(backend.views.back().title, "probe") << "no clip is open once the run has ended";
}

}  // namespace
