// A recorded one-minute game of noughts, played in the window with a real mouse,
// replayed headless in process with every check: the host time a replay costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/host/files/standard_files.h"
#include "common/host/runner.h"

namespace noughts {
void Program();
}

namespace {

const std::string recording = MODE13_SOURCE_DIR "/common/host/bench/one_minute_game.replay";
const std::string pictures = MODE13_SOURCE_DIR "/noughts/pictures";

// The game's farewell banner goes nowhere while the replay runs, so that only the
// figures reach standard output.
struct QuietOutput {
    int saved = ::dup(STDOUT_FILENO);
    QuietOutput() {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietOutput() {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
};

void BM_ReplayOneMinuteGame(benchmark::State& state) {
    for (auto _ : state) {
        QuietOutput quiet;
        const char* argv[] = {"noughts", "--headless", "--input", recording.c_str(), "--dir",
                              pictures.c_str()};
        host::Platform platform;
        platform.files = &host::StandardPictureFiles();
        const int status = host::RunProgram("noughts", 6, argv, noughts::Program, platform);
        if (status != 0) state.SkipWithError("the replay did not pass");
    }
    state.counters["recording_bytes"] = static_cast<double>(std::filesystem::file_size(recording));
}
BENCHMARK(BM_ReplayOneMinuteGame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
