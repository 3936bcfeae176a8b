// Closing the window ends the run in every state a program can be in: at work, paused,
// loading a picture from the period's disk, fading out, waiting at a text screen for
// Enter, and at the end screen. Each close ends the run with status 0; how soon it
// does is window_benchmark's to measure, since a loaded machine delays any process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/host/window/tests/x_session.h"
#include "common/tests/run_program.h"

namespace window_testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A program in its window, brought to one state.
class WindowRun {
public:
    WindowRun(const XServer& x, const std::string& folder, const std::string& binary,
              const std::string& title, const std::vector<std::string>& args)
        : x_(x), folder_(folder) {
        std::vector<std::string> argv{binary, "--scale", "1"};
        argv.insert(argv.end(), args.begin(), args.end());
        program = std::make_unique<Child>(argv, ProgramEnvironment(x), folder);
        auto id = RunTool(
            x, {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"},
            folder);
        window = id ? std::stoul(*id) : 0;
    }
    bool Tool(const std::vector<std::string>& argv) const {
        return RunTool(x_, argv, folder_).has_value();
    }
    bool Key(const std::string& key) const { return Tool({"xdotool", "key", key}); }
    // The right button over the middle of the screen, where the window is.
    bool Click() const {
        return Tool({"xdotool", "mousemove", "640", "512"}) && Tool({"xdotool", "click", "3"});
    }
    std::string Title() const {
        auto name = RunTool(x_, {"xdotool", "getwindowname", std::to_string(window)}, folder_);
        return name ? *name : "";
    }
    // Waits up to `within` for `holds`.
    static bool WaitUntil(const std::function<bool()>& holds, std::chrono::milliseconds within) {
        const auto end = Clock::now() + within;
        while (!holds()) {
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    bool Paused() const {
        return WaitUntil([&] { return Title().find(" - paused") != std::string::npos; }, 3s);
    }

    std::unique_ptr<Child> program;
    unsigned long window = 0;

private:
    const XServer& x_;
    std::string folder_;
};

struct Case {
    const char* state;
    const char* program;  // the binary's folder and name, and the window's title
    std::vector<std::string> args;
    // Brings the run to its state; false if it did not get there.
    std::function<bool(WindowRun&)> reach;
    int closes;
};

bool AtOnce(WindowRun&) {
    return true;
}

bool After(WindowRun&, std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
    return true;
}

bool PausedAfter(WindowRun& run, std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
    return run.Key("Pause") && run.Paused();
}

std::string BinaryOf(const std::string& program) {
    const std::string folder = program == "spinauto" ? "spin" : program;
    return MODE13_BINARY_DIR "/" + folder + "/" + program;
}

TEST(WindowClose, EndsEveryRunAtOnceInEveryState) {
    const std::string pictures = MODE13_SOURCE_DIR "/noughts/pictures";
    const std::vector<std::string> noughts_args{"--dir", pictures};
    // The noughts chooser is on the screen half a second of disk after the start.
    const auto at_chooser = [](WindowRun& run) { return After(run, 1200ms); };
    const std::vector<Case> cases = {
        {"running", "plasma", {}, AtOnce, 3},
        {"running a while", "plasma", {}, [](WindowRun& r) { return After(r, 700ms); }, 2},
        {"paused", "plasma", {}, [](WindowRun& r) { return PausedAfter(r, 300ms); }, 3},
        {"running", "fire", {}, [](WindowRun& r) { return After(r, 400ms); }, 3},
        {"paused", "fire", {}, [](WindowRun& r) { return PausedAfter(r, 300ms); }, 2},
        {"running", "spinauto", {}, [](WindowRun& r) { return After(r, 400ms); }, 3},
        {"paused", "spinauto", {}, [](WindowRun& r) { return PausedAfter(r, 300ms); }, 2},
        // spin waits for Enter at its help screen, halted between interrupts.
        {"at the help screen", "spin", {}, [](WindowRun& r) { return After(r, 500ms); }, 3},
        {"paused at the help screen",
         "spin",
         {},
         [](WindowRun& r) { return PausedAfter(r, 300ms); },
         2},
        {"running",
         "spin",
         {},
         [](WindowRun& r) { return After(r, 300ms) && r.Key("Return") && After(r, 500ms); },
         3},
        {"loading the chooser", "noughts", noughts_args, AtOnce, 3},
        {"at the chooser", "noughts", noughts_args, at_chooser, 2},
        {"loading the board", "noughts", noughts_args,
         [&](WindowRun& r) { return at_chooser(r) && r.Click() && After(r, 250ms); }, 3},
        {"paused at the board", "noughts", noughts_args,
         [&](WindowRun& r) { return at_chooser(r) && r.Click() && PausedAfter(r, 1500ms); }, 2},
        // Esc at the chooser: 64 refreshes of fading, then the banner.
        {"fading out", "noughts", noughts_args,
         [&](WindowRun& r) {
             return at_chooser(r) && r.Key("Escape") && After(r, 300ms) && r.program->Out().empty();
         },
         3},
        {"at the end screen", "noughts", noughts_args,
         [&](WindowRun& r) {
             return at_chooser(r) && r.Key("Escape") &&
                    WindowRun::WaitUntil(
                        [&] { return r.program->Out().find("Farewell") != std::string::npos; }, 5s);
         },
         3},
        {"paused while fading out", "noughts", noughts_args,
         [&](WindowRun& r) { return at_chooser(r) && r.Key("Escape") && PausedAfter(r, 200ms); },
         2},
    };
    int closes = 0;
    for (const Case& c : cases) closes += c.closes;
    ASSERT_GE(closes, 40);

    const std::string folder = testing_support::ScratchFolder("window_close");
    XServer x(1280, 1024);
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    std::chrono::milliseconds slowest{0};
    for (const Case& c : cases) {
        for (int round = 0; round < c.closes; ++round) {
            SCOPED_TRACE(std::string(c.program) + " " + c.state + ", close " +
                         std::to_string(round + 1));
            WindowRun run(x, folder, BinaryOf(c.program), c.program, c.args);
            ASSERT_NE(run.window, 0u) << "no window: " << run.program->Err();
            ASSERT_TRUE(c.reach(run)) << "did not get there: " << run.program->Err();
            ASSERT_TRUE(run.program->Running()) << "ended before the close: " << run.program->Err();
            const auto requested = Clock::now();
            ASSERT_TRUE(RequestClose(x, run.window));
            const auto status = run.program->WaitExit(30s);
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - requested);
            ASSERT_TRUE(status.has_value()) << "still running 30 s after the close";
            EXPECT_EQ(*status, 0) << run.program->Err();
            slowest = std::max(slowest, took);
        }
    }
    RecordProperty("slowest_close_ms", static_cast<int>(slowest.count()));
}

}  // namespace
}  // namespace window_testing
