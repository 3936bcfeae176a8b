// plasma: one frame, and whole headless runs in refreshes per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/pc/pc.h"
#include "plasma/plasma.h"

namespace {

void BM_PlasmaFrame(benchmark::State& state) {
    plasma::BuildSineTable();
    std::vector<std::uint8_t> buffer(64000);
    std::uint16_t phase = 0;
    for (auto _ : state) {
        plasma::PlasmaPhase = phase;
        plasma::ComputeFrame(buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        phase = static_cast<std::uint16_t>(phase + 3);
    }
}
BENCHMARK(BM_PlasmaFrame);

// plasma --headless --frames 5000, in process: the PC, the retrace waits and the key test.
void BM_PlasmaHeadless5000(benchmark::State& state) {
    for (auto _ : state) {
        pc::Pc machine;
        struct Stop : pc::HostLink {
            void PictureTaken(std::uint64_t k, const pc::Display&) override {
                if (k >= 5000) throw pc::ProgramEnd{0};
            }
        } host;
        machine.Attach(&host);
        plasma::PlasmaPhase = 0;
        try {
            plasma::Program();
        } catch (const pc::ProgramEnd&) {
        }
    }
    state.counters["refreshes/s"] = benchmark::Counter(
        5000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlasmaHeadless5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
