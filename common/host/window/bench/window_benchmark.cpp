// Host CPU of plasma in a window on a private X server, over 10 s of refreshes, for
// each way of putting the picture on the screen: CPU seconds per wall second. What a
// Ctrl+F7 clip costs the run, side by side with a run without one. And how soon a
// window goes, and its run ends, once the window is closed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/host/window/tests/x_session.h"
#include "common/tests/run_program.h"

namespace {

using namespace std::chrono_literals;

// User + system CPU seconds of a running process, from /proc.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// 701 refreshes: 10 s of the 70.086 Hz display.
void PlasmaInWindow(benchmark::State& state, const char* path, int screen_width, int screen_height,
                    const char* size_option, const char* size_value) {
    const std::string folder =
        testing_support::ScratchFolder(std::string("window_benchmark_") + path);
    for (auto _ : state) {
        window_testing::XServer x(screen_width, screen_height);
        if (!x.Ok()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        const pid_t server = x.Pid();
        const double server_before = server > 0 ? ProcessCpuSeconds(server) : 0;
        std::vector<std::string> args{MODE13_BINARY_DIR "/plasma/plasma", "--frames", "701",
                                      size_option};
        if (size_value[0] != '\0') args.push_back(size_value);
        const auto start = std::chrono::steady_clock::now();
        window_testing::Child plasma(args, {x.DisplayEnv(), std::string("MODE13_RENDER=") + path},
                                     folder);
        auto status = plasma.WaitExit(60s);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!status || *status != 0) {
            state.SkipWithError(("plasma failed: " + plasma.Err()).c_str());
            return;
        }
        const double server_cpu = server > 0 ? ProcessCpuSeconds(server) - server_before : 0;
        state.SetIterationTime(wall);
        state.counters["cpu_per_wall"] = plasma.CpuSeconds() / wall;
        state.counters["server_cpu_per_wall"] = server_cpu / wall;
    }
}

BENCHMARK_CAPTURE(PlasmaInWindow, surface_640x480, "surface", 1280, 1024, "--scale", "2")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(PlasmaInWindow, surface_960x720, "surface", 1280, 1024, "--scale", "3")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(PlasmaInWindow, surface_fullscreen_1920x1080, "surface", 1920, 1080,
                  "--fullscreen", "")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(PlasmaInWindow, renderer_640x480, "renderer", 1280, 1024, "--scale", "2")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(PlasmaInWindow, renderer_960x720, "renderer", 1280, 1024, "--scale", "3")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
// The path the window picks by itself.
BENCHMARK_CAPTURE(PlasmaInWindow, chosen_960x720, "", 1280, 1024, "--scale", "3")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// plasma in the default window (960x720), side by side with and without a clip of
// 10 s: the run's own CPU (its process alone, without the video's) in seconds per
// second while the clip is recorded and while its video is made, the pictures of the
// run's refreshes that were not shown (left out to catch up), and the CPU the video
// took in its own process. state.range(0): 1 with the clip, 0 without.
void PlasmaClipInWindow(benchmark::State& state) {
    const bool clip = state.range(0) == 1;
    const std::string folder = testing_support::ScratchFolder(
        std::string("window_benchmark_clip_") + (clip ? "with" : "without"));
    for (auto _ : state) {
        window_testing::XServer x(1280, 1024);
        if (!x.Ok()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        // 30 s: 2 s to start, the clip's 10 s, then up to 18 s while its video is made.
        window_testing::Child plasma({MODE13_BINARY_DIR "/plasma/plasma", "--frames", "2103"},
                                     {x.DisplayEnv(), "MODE13_SHOW_COUNT=1"}, folder);
        if (!window_testing::RunTool(
                x, {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^plasma$"},
                folder)) {
            state.SkipWithError("no window");
            return;
        }
        std::this_thread::sleep_for(2s);
        const auto key = [&] { window_testing::RunTool(x, {"xdotool", "key", "ctrl+F7"}, folder); };
        if (clip) key();
        const double recording_start = ProcessCpuSeconds(plasma.Pid());
        const auto recording_from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const double recording_cpu = ProcessCpuSeconds(plasma.Pid()) - recording_start;
        const double recording_wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - recording_from)
                .count();
        if (clip) key();
        const double making_start = ProcessCpuSeconds(plasma.Pid());
        const auto making_from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(12s);
        const double making_cpu = ProcessCpuSeconds(plasma.Pid()) - making_start;
        const double making_wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - making_from).count();
        // The run's own CPU up to its end, read until its process is gone.
        double own_cpu = 0;
        while (plasma.Running()) {
            own_cpu = std::max(own_cpu, ProcessCpuSeconds(plasma.Pid()));
            std::this_thread::sleep_for(100ms);
        }
        const auto status = plasma.WaitExit(600s);
        if (!status || *status != 0) {
            state.SkipWithError(("plasma failed: " + plasma.Err()).c_str());
            return;
        }
        unsigned long long shown = 0, first = 0, last = 0;
        const std::string err = plasma.Err();
        const std::size_t said = err.find("plasma: showed ");
        if (said == std::string::npos ||
            std::sscanf(err.c_str() + said,
                        "plasma: showed %llu pictures of the refreshes %llu-%llu", &shown, &first,
                        &last) != 3) {
            state.SkipWithError(("no count of pictures: " + err).c_str());
            return;
        }
        state.SetIterationTime(recording_wall + making_wall);
        state.counters["cpu_while_recording"] = recording_cpu / recording_wall;
        state.counters["cpu_while_making"] = making_cpu / making_wall;
        state.counters["not_shown"] = static_cast<double>(last - first + 1 - shown);
        // Whatever the run's process did not take itself, its video's did.
        state.counters["video_cpu_s"] = plasma.CpuSeconds() - own_cpu;
    }
    state.SetLabel(clip ? "with a clip" : "without");
}
BENCHMARK(PlasmaClipInWindow)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// From the window manager's close request to the window's going (no window of the
// program left on the server, as xdotool sees it, looked for every 2 ms) and to the
// process's exit, in milliseconds, for a program at work, one at its end screen and
// one writing a --record video: the worst and the mean of ten closes.
void CloseToExit(benchmark::State& state, const char* program, bool at_end_screen,
                 const char* record) {
    const std::string folder =
        testing_support::ScratchFolder(std::string("window_benchmark_close_") + program);
    const std::string folder_of = std::string(program) == "spinauto" ? "spin" : program;
    for (auto _ : state) {
        window_testing::XServer x(1280, 1024);
        if (!x.Ok()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        double worst = 0, total = 0, worst_gone = 0, total_gone = 0;
        constexpr int closes = 10;
        for (int round = 0; round < closes; ++round) {
            std::vector<std::string> args{MODE13_BINARY_DIR "/" + folder_of + "/" + program,
                                          "--scale", "1"};
            if (std::string(program) == "noughts")
                args.insert(args.end(), {"--dir", MODE13_SOURCE_DIR "/noughts/pictures"});
            if (record != nullptr) args.insert(args.end(), {"--record", record});
            window_testing::Child child(args, {x.DisplayEnv()}, folder);
            const std::vector<std::string> search = {"xdotool", "search", "--onlyvisible", "--name",
                                                     std::string("^") + program};
            std::vector<std::string> wait = search;
            wait.insert(wait.begin() + 2, "--sync");
            const auto id = window_testing::RunTool(x, wait, folder);
            if (!id) {
                state.SkipWithError("no window");
                return;
            }
            std::this_thread::sleep_for(1500ms);
            if (at_end_screen) {
                window_testing::RunTool(x, {"xdotool", "key", "Escape"}, folder);
                while (child.Out().find("Farewell") == std::string::npos && child.Running())
                    std::this_thread::sleep_for(20ms);
            }
            const auto requested = std::chrono::steady_clock::now();
            window_testing::RequestClose(x, std::stoul(*id));
            while (window_testing::RunTool(x, search, folder) &&
                   std::chrono::steady_clock::now() - requested < 30s)
                std::this_thread::sleep_for(2ms);
            const auto gone = std::chrono::steady_clock::now();
            if (!child.WaitExit(30s)) {
                state.SkipWithError("still running 30 s after the close");
                return;
            }
            const auto ms = [&](std::chrono::steady_clock::time_point t) {
                return std::chrono::duration<double, std::milli>(t - requested).count();
            };
            const double exited = ms(std::chrono::steady_clock::now()), went = ms(gone);
            worst = std::max(worst, exited);
            total += exited;
            worst_gone = std::max(worst_gone, went);
            total_gone += went;
        }
        state.SetIterationTime(total / 1000);
        state.counters["worst_ms"] = worst;
        state.counters["mean_ms"] = total / closes;
        state.counters["gone_worst_ms"] = worst_gone;
        state.counters["gone_mean_ms"] = total_gone / closes;
    }
}

BENCHMARK_CAPTURE(CloseToExit, plasma_running, "plasma", false, nullptr)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CloseToExit, noughts_end_screen, "noughts", true, nullptr)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CloseToExit, plasma_recording_mp4, "plasma", false, "run.mp4")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
