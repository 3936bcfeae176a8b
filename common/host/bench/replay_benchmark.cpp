// A recorded one-minute game of noughts, played in the window with a real mouse,
// replayed headless in process with every check: the host time a replay costs, from
// the recording and from its link, and the link's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/host/files/standard_files.h"
#include "common/host/links/zlib_deflate.h"
#include "common/host/run_binary.h"
#include "common/host/run_input.h"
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

// Replays `input`, the recording or its link.
void Replay(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        QuietOutput quiet;
        const char* argv[] = {"noughts",     "--headless", "--input",
                              input.c_str(), "--dir",      pictures.c_str()};
        host::Platform platform;
        platform.files = &host::StandardPictureFiles();
        platform.links = &host::ZlibLinks();
        const int status = host::RunProgram("noughts", 6, argv, noughts::Program, platform);
        if (status != 0) state.SkipWithError("the replay did not pass");
    }
}

void BM_ReplayOneMinuteGame(benchmark::State& state) {
    Replay(state, recording);
    state.counters["recording_bytes"] = static_cast<double>(std::filesystem::file_size(recording));
}
BENCHMARK(BM_ReplayOneMinuteGame)->Unit(benchmark::kMillisecond);

// The same game from its link to the default site, given on the command line.
void BM_ReplayOneMinuteGameFromItsLink(benchmark::State& state) {
    const host::RunInput input = host::ReadRunInput(recording, "noughts", nullptr);
    const auto link = host::MakeLink(host::default_link_site, input.script, host::ZlibDeflate());
    if (!link) return state.SkipWithError("the recording has no link");
    Replay(state, *link);
    state.counters["link_bytes"] = static_cast<double>(link->size());
    state.counters["packed_bytes"] = static_cast<double>(host::PackRun(input.script).size());
}
BENCHMARK(BM_ReplayOneMinuteGameFromItsLink)->Unit(benchmark::kMillisecond);

// Making the link of the recording: read, packed, deflated, written out.
void BM_LinkOfOneMinuteGame(benchmark::State& state) {
    for (auto _ : state) {
        const host::RunInput input = host::ReadRunInput(recording, "noughts", nullptr);
        benchmark::DoNotOptimize(
            host::MakeLink(host::default_link_site, input.script, host::ZlibDeflate()));
    }
}
BENCHMARK(BM_LinkOfOneMinuteGame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
