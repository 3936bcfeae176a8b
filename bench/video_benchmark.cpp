// What a video costs: a minute of plasma, fire and spinauto (4205 refreshes) made by
// the video command from the recorded run at each preset, and recorded as it goes by
// --record, each in a process of its own; the live recorder alone as .mp4 and .mkv at
// 1440x1080 and as .mkv at native size, ten seconds handed over at the PC's real rate,
// and the enlargement alone.
//
// The videos of a run (BM_VideoOfARun, BM_RecordAsItGoes), per refresh: wall time, CPU
// time of every thread and process, the peak resident memory (of the largest process),
// and MB a minute.
//
// The live recorder alone: the pictures are made first, by each program on a PC in this
// process, so that the figures are the recorder's own:
//   - PC thread: the time the PC's thread spends handing a picture to the recorder;
//   - wall: from the first picture to the finished file, per refresh (the recorder
//     keeps up with a run in real time while this is under 14268 us);
//   - CPU: the process's CPU time per refresh, on all its threads;
//   - MB/min: the file's size for the minute;
//   - Close: the time Close takes, which the PC's thread waits (the encoder's last
//     frames, the file's end and, for MP4, its index moved to the front).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/host/files/video_recorder.h"
#include "common/host/scale/picture_scaler.h"
#include "common/pc/clock.h"
#include "common/pc/pc.h"
#include "fire/fire.h"
#include "plasma/plasma.h"
#include "spin/spin.h"

namespace {

constexpr std::uint64_t minute_refreshes = 4205;

using Entry = void (*)();

struct Program {
    const char* name;
    Entry entry;
};

const Program programs[] = {
    {"plasma", plasma::Program}, {"fire", fire::Program}, {"spinauto", spin::Program}};

// The pictures of one program's first minute, kept for the program last asked for.
const std::vector<pc::Picture>& MinuteOf(int program) {
    static int made_for = -1;
    static std::vector<pc::Picture> pictures;
    if (made_for == program) return pictures;
    pictures.clear();
    pictures.reserve(minute_refreshes);
    pc::PcConfig config;
    config.time_of_day_cs = 12 * 60 * 60 * 100;
    pc::Pc machine(config);
    struct Keep : pc::HostLink {
        std::vector<pc::Picture>* pictures = nullptr;
        void PictureTaken(std::uint64_t refresh, const pc::Display& display) override {
            pictures->push_back(display.Take());
            if (refresh >= minute_refreshes) throw pc::ProgramEnd{0};
        }
    } host;
    host.pictures = &pictures;
    machine.Attach(&host);
    try {
        programs[program].entry();
    } catch (const pc::ProgramEnd&) {
    }
    machine.Attach(nullptr);
    made_for = program;
    return pictures;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// state.range(0): the program; range(1): 0 .mp4, 1 .mkv, 2 .mkv at native size.
void BM_RecordMinute(benchmark::State& state) {
    const int program = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const std::vector<pc::Picture>& pictures = MinuteOf(program);
    const std::string folder = MODE13_BINARY_DIR "/scratch/video_benchmark";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + programs[program].name + (kind == 0 ? ".mp4" : ".mkv");
    host::VideoSettings settings =
        host::PresetSettings(kind == 0 ? host::VideoPreset::Share : host::VideoPreset::Archive);
    settings.live = true;
    if (kind == 1) host::ApplyRecordSize(settings, host::RecordSize{});
    double handing = 0, wall = 0, cpu = 0, closing = 0;
    for (auto _ : state) {
        host::VideoRecorder recorder;
        const double cpu_start = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (auto error = recorder.Open(path, settings)) {
            state.SkipWithError(error->c_str());
            return;
        }
        for (const pc::Picture& picture : pictures) {
            const auto before = std::chrono::steady_clock::now();
            recorder.Add(picture);
            handing +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        }
        const auto close_start = std::chrono::steady_clock::now();
        if (auto error = recorder.Close()) {
            state.SkipWithError(error->c_str());
            return;
        }
        const auto end = std::chrono::steady_clock::now();
        closing += std::chrono::duration<double>(end - close_start).count();
        wall += std::chrono::duration<double>(end - start).count();
        cpu += CpuSeconds() - cpu_start;
    }
    const double refreshes =
        static_cast<double>(pictures.size()) * static_cast<double>(state.iterations());
    state.counters["PC_thread_us"] = handing / refreshes * 1e6;
    state.counters["wall_us"] = wall / refreshes * 1e6;
    state.counters["CPU_us"] = cpu / refreshes * 1e6;
    state.counters["MB/min"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["Close_ms"] = closing / static_cast<double>(state.iterations()) * 1e3;
    state.SetLabel(std::string(programs[program].name) + (kind == 0   ? " .mp4 1440x1080"
                                                          : kind == 1 ? " .mkv 1440x1080"
                                                                      : " .mkv native"));
}
BENCHMARK(BM_RecordMinute)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Ten seconds of plasma handed over at the PC's real rate, as the window does: what
// the PC's thread spends in Add (on average and at worst) while the encoder keeps
// up, and the CPU time of all the recorder's threads. state.range(0): 0 .mp4, 1 .mkv.
void BM_RecordInRealTime(benchmark::State& state) {
    constexpr std::size_t refreshes = 701;
    const std::vector<pc::Picture>& pictures = MinuteOf(0);
    const std::string folder = MODE13_BINARY_DIR "/scratch/video_benchmark";
    std::filesystem::create_directories(folder);
    const bool mp4 = state.range(0) == 0;
    const std::string path = folder + (mp4 ? "/real_time.mp4" : "/real_time.mkv");
    double handing = 0, longest = 0, cpu = 0, closing = 0;
    for (auto _ : state) {
        host::VideoRecorder recorder;
        const double cpu_start = CpuSeconds();
        host::VideoSettings settings =
            host::PresetSettings(mp4 ? host::VideoPreset::Share : host::VideoPreset::Archive);
        host::ApplyRecordSize(settings, host::RecordSize{});
        settings.live = true;
        if (auto error = recorder.Open(path, settings)) {
            state.SkipWithError(error->c_str());
            return;
        }
        auto due = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < refreshes; ++k) {
            std::this_thread::sleep_until(due);
            due += std::chrono::microseconds(pc::refresh_period_us);
            const auto before = std::chrono::steady_clock::now();
            recorder.Add(pictures[k]);
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            handing += took;
            longest = std::max(longest, took);
        }
        const auto close_start = std::chrono::steady_clock::now();
        if (auto error = recorder.Close()) {
            state.SkipWithError(error->c_str());
            return;
        }
        closing +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - close_start).count();
        cpu += CpuSeconds() - cpu_start;
    }
    const double total = static_cast<double>(refreshes) * static_cast<double>(state.iterations());
    state.counters["PC_thread_us"] = handing / total * 1e6;
    state.counters["PC_thread_max_us"] = longest * 1e6;
    state.counters["CPU_s/s"] = cpu / (total * pc::refresh_period_us * 1e-6);
    state.counters["Close_ms"] = closing / static_cast<double>(state.iterations()) * 1e3;
    state.SetLabel(mp4 ? "plasma .mp4 1440x1080" : "plasma .mkv 1440x1080");
}
BENCHMARK(BM_RecordInRealTime)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// ---- videos of a run, by the executables ----

struct Executable {
    const char* name;
    const char* path;
};

const Executable executables[] = {{"plasma", MODE13_BINARY_DIR "/plasma/plasma"},
                                  {"fire", MODE13_BINARY_DIR "/fire/fire"},
                                  {"spinauto", MODE13_BINARY_DIR "/spin/spinauto"}};

const char* const presets[] = {"share", "small", "chat", "site", "av1", "archive"};

struct ChildUse {
    int status = -1;
    double wall_s = 0;
    double cpu_s = 0;
    long peak_kb = 0;
};

// Runs `argv` to its end, its standard streams to /dev/null: what it took, its children
// included.
ChildUse RunChild(const std::vector<std::string>& argv) {
    ChildUse use;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    use.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    use.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    use.peak_kb = usage.ru_maxrss;
    use.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return use;
}

// The recorded minute of an executable's program, from noon.
const std::string& MinuteRun(int executable) {
    static std::string made[std::size(executables)];
    std::string& path = made[executable];
    if (!path.empty()) return path;
    const std::string folder = MODE13_BINARY_DIR "/scratch/video_benchmark";
    std::filesystem::create_directories(folder);
    path = folder + "/" + executables[executable].name + "-minute.replay";
    RunChild({executables[executable].path, "--headless", "--time", "12:00:00", "--frames",
              std::to_string(minute_refreshes), "--record-input", path});
    return path;
}

void Report(benchmark::State& state, const ChildUse& use, const std::string& path) {
    const double refreshes = static_cast<double>(minute_refreshes);
    state.SetIterationTime(use.wall_s);
    state.counters["wall_us"] = use.wall_s / refreshes * 1e6;
    state.counters["CPU_us"] = use.cpu_s / refreshes * 1e6;
    state.counters["peak_MB"] = static_cast<double>(use.peak_kb) / 1024.0;
    std::error_code ec;
    state.counters["MB/min"] = static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
}

// state.range(0): the program; range(1): the preset.
void BM_VideoOfARun(benchmark::State& state) {
    const auto executable = static_cast<int>(state.range(0));
    const char* preset = presets[state.range(1)];
    const std::string run = MinuteRun(executable);
    const std::string path = MODE13_BINARY_DIR "/scratch/video_benchmark/" +
                             std::string(executables[executable].name) + "-" + preset +
                             (std::string(preset) == "archive" ? ".mkv" : ".mp4");
    for (auto _ : state) {
        std::filesystem::remove(path);
        const ChildUse use =
            RunChild({executables[executable].path, "video", run, path, "--preset", preset});
        if (use.status != 0) {
            state.SkipWithError("the video command failed");
            return;
        }
        Report(state, use, path);
    }
    state.SetLabel(std::string(executables[executable].name) + " " + preset);
}
BENCHMARK(BM_VideoOfARun)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4, 5}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The same minute recorded as it goes by --record, as before presets: state.range(1):
// 0 .mp4, 1 .mkv (1440x1080).
void BM_RecordAsItGoes(benchmark::State& state) {
    const auto executable = static_cast<int>(state.range(0));
    const bool mp4 = state.range(1) == 0;
    const std::string run = MinuteRun(executable);
    const std::string path = MODE13_BINARY_DIR "/scratch/video_benchmark/" +
                             std::string(executables[executable].name) + "-live" +
                             (mp4 ? ".mp4" : ".mkv");
    for (auto _ : state) {
        const ChildUse use = RunChild(
            {executables[executable].path, "--headless", "--input", run, "--record", path});
        if (use.status != 0) {
            state.SkipWithError("the recording failed");
            return;
        }
        Report(state, use, path);
    }
    state.SetLabel(std::string(executables[executable].name) +
                   (mp4 ? " --record .mp4" : " --record .mkv"));
}
BENCHMARK(BM_RecordAsItGoes)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The recorder's enlargement of one picture to 1440x1080, on the worker thread.
void BM_EnlargeTo1440x1080(benchmark::State& state) {
    const pc::Picture& picture = MinuteOf(0)[1000];
    std::vector<std::uint32_t> colours(256);
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = static_cast<std::uint32_t>(picture.palette[i * 3]) << 16 |
                     static_cast<std::uint32_t>(picture.palette[i * 3 + 1]) << 8 |
                     picture.palette[i * 3 + 2];
    std::vector<std::uint32_t> frame(1440 * 1080);
    host::PictureScaler scaler;
    for (auto _ : state) {
        scaler.DrawSoftened(picture, colours, 0, frame.data(), 1440, 1080, 1440);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_EnlargeTo1440x1080)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
