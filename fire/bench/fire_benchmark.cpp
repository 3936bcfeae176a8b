// fire: one frame (spread, seed, both copies) on a powered-on PC, and its parts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/pc/calls.h"
#include "common/pc/pc.h"
#include "common/runtime/run_time.h"
#include "fire/fire.h"

namespace {

// A PC in the unchained mode with a fire that has burned for a while.
struct Burning {
    pc::Pc machine;
    std::vector<std::uint8_t> field = std::vector<std::uint8_t>(fire::field_cells);
    Burning() {
        fire::FireBuffer = field.data();
        machine.program.random_state = 12345;
        fire::SetUnchainedMode();
        for (int i = 0; i < 200; ++i) {
            fire::SpreadFire();
            fire::SeedFire();
        }
    }
    ~Burning() { fire::FireBuffer = nullptr; }
};

void BM_FireFrame(benchmark::State& state) {
    Burning b;
    for (auto _ : state) {
        fire::SpreadFire();
        fire::SeedFire();
        fire::ShowFire();
        benchmark::DoNotOptimize(b.machine.vga.memory.data());
    }
}
BENCHMARK(BM_FireFrame);

void BM_SpreadFire(benchmark::State& state) {
    Burning b;
    // The same field each time, so that the pass always sees a burning fire.
    const std::vector<std::uint8_t> start = b.field;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(b.field.data(), start.data(), start.size());
        state.ResumeTiming();
        fire::SpreadFire();
        benchmark::DoNotOptimize(b.field.data());
    }
}
BENCHMARK(BM_SpreadFire);

void BM_SeedFire(benchmark::State& state) {
    Burning b;
    for (auto _ : state) {
        fire::SeedFire();
        benchmark::DoNotOptimize(b.field.data());
    }
}
BENCHMARK(BM_SeedFire);

void BM_ShowFire(benchmark::State& state) {
    Burning b;
    for (auto _ : state) {
        fire::ShowFire();
        benchmark::DoNotOptimize(b.machine.vga.memory.data());
    }
}
BENCHMARK(BM_ShowFire);

// What one draw of the run time costs through the PC.
void BM_RandomInt(benchmark::State& state) {
    pc::Pc machine;
    for (auto _ : state) benchmark::DoNotOptimize(runtime::RandomInt(80));
}
BENCHMARK(BM_RandomInt);

}  // namespace

BENCHMARK_MAIN();
