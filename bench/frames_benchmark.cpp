// Each demo's frame beside the two baselines it is judged by, in one run, on this
// machine's CPU: a 64 KB memcpy for plasma and spin, and a plain eight-neighbour
// stencil over the fire's field for fire. Every frame is timed with each instruction
// set this CPU has (AVX2, SSE2 and the plain routines), and the run ends with the
// ratios of the frames to their baselines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/frame/frame.h"
#include "common/frame/simd.h"
#include "common/pc/pc.h"
#include "fire/fire.h"
#include "plasma/plasma.h"
#include "spin/spin.h"

namespace {

constexpr std::size_t memcpy_bytes = 65536;

// Two 64 KB buffers half a page apart modulo 4096: where the copy's loads and stores
// fall on the same place in a page (4K aliasing), or the destination lies just after
// the source in it, a memcpy here runs at a fraction of its speed (up to 15 times
// slower for 16 bytes with this libc on this CPU), which would make a poor baseline.
struct CopyBuffers {
    alignas(4096) std::uint8_t from[memcpy_bytes];
    std::uint8_t half_page[2048];
    std::uint8_t to[memcpy_bytes];
};
CopyBuffers copy_buffers;

void Memcpy64K(benchmark::State& state) {
    std::memset(copy_buffers.from, 7, memcpy_bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(copy_buffers.from);
        std::memcpy(copy_buffers.to, copy_buffers.from, memcpy_bytes);
        benchmark::DoNotOptimize(copy_buffers.to);
        benchmark::ClobberMemory();
    }
}

// The fire's eight neighbours of the cell below each cell, summed and divided by
// eight, from one field into another: the spread's arithmetic without its in-place
// dependency on the cell just written, which the compiler vectorises as it likes.
// The field has a cold cell before and after it, as the spread reads them.
__attribute__((noinline)) void Stencil(const std::uint8_t* in, std::uint8_t* out) {
    for (int k = 0; k < fire::spread_cells; ++k) {
        const int s = in[k - 1] + in[k] + in[k + 1] + in[k + 79] + in[k + 81] + in[k + 159] +
                      in[k + 160] + in[k + 161];
        out[k] = static_cast<std::uint8_t>(s >> 3);
    }
}

void EightNeighbourStencil(benchmark::State& state) {
    std::vector<std::uint8_t> in(fire::field_cells + 2), out(fire::field_cells);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37 % 251);
    for (auto _ : state) {
        Stencil(in.data() + 1, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void PlasmaFrame(benchmark::State& state, frame::Simd level) {
    frame::ForceSimd(level);
    plasma::BuildSineTable();
    std::vector<std::uint8_t> buffer(64000);
    std::uint16_t phase = 0;
    for (auto _ : state) {
        plasma::PlasmaPhase = phase;
        plasma::ComputeFrame(buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        phase = static_cast<std::uint16_t>(phase + 3);
    }
    frame::ForceSimd(frame::SimdAvailable());
}

// Controls, transform, plot, glow and the copy to the screen: all of a frame but the
// retrace wait.
void SpinFrame(benchmark::State& state, frame::Simd level) {
    frame::ForceSimd(level);
    pc::Pc machine;
    spin::ControlState = spin::initial_controls;
    spin::ControlState.Step = {1, 2, 3};
    spin::AllocateWorkBuffer();
    spin::ClearWorkBuffer();
    for (auto _ : state) {
        spin::UpdateControls();
        spin::TransformPoints();
        spin::PlotPoints();
        spin::GlowFilter();
        frame::CopyBufferToScreen(spin::Picture());
        benchmark::ClobberMemory();
    }
    spin::FreeWorkBuffer();
    frame::ForceSimd(frame::SimdAvailable());
}

// Spread, seed and both copies, on a fire that has burned for a while.
void FireFrame(benchmark::State& state, frame::Simd level) {
    frame::ForceSimd(level);
    pc::Pc machine;
    std::vector<std::uint8_t> field(fire::field_cells);
    fire::FireBuffer = field.data();
    machine.program.random_state = 12345;
    fire::SetUnchainedMode();
    for (int i = 0; i < 200; ++i) {
        fire::SpreadFire();
        fire::SeedFire();
    }
    for (auto _ : state) {
        fire::SpreadFire();
        fire::SeedFire();
        fire::ShowFire();
        benchmark::DoNotOptimize(machine.vga.memory.data());
    }
    fire::FireBuffer = nullptr;
    frame::ForceSimd(frame::SimdAvailable());
}

// Keeps each benchmark's time (the median where the run is repeated) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration && !times_.count(run.run_name.str()))
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
            if (median) times_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
    void PrintRatios() const {
        std::printf("\nframe / baseline (real time%s)\n",
                    medians_ ? ", medians" : ", single runs: --benchmark_repetitions for medians");
        Ratio("plasma", "memcpy_64k", 5);
        Ratio("spin", "memcpy_64k", 9);
        Ratio("fire", "stencil", 2);
    }
    void UseMedians(bool medians) { medians_ = medians; }

private:
    void Ratio(const char* program, const char* baseline, double goal) const {
        const auto base = times_.find(baseline);
        if (base == times_.end()) return;
        for (frame::Simd level : {frame::Simd::avx2, frame::Simd::sse2, frame::Simd::plain}) {
            std::string name = program;
            name += '/';
            name += SimdName(level);
            const auto t = times_.find(name);
            if (t == times_.end()) continue;
            std::printf("  %-14s / %-10s %6.2f   (goal at most %g with the best)\n", name.c_str(),
                        baseline, t->second / base->second, goal);
        }
    }

    std::map<std::string, double> times_;
    bool medians_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("memcpy_64k", Memcpy64K);
    benchmark::RegisterBenchmark("stencil", EightNeighbourStencil);
    for (frame::Simd level : {frame::Simd::avx2, frame::Simd::sse2, frame::Simd::plain}) {
        if (level > frame::SimdAvailable()) continue;
        const auto name = [level](std::string program) {
            program += '/';
            program += frame::SimdName(level);
            return program;
        };
        benchmark::RegisterBenchmark(name("plasma").c_str(), PlasmaFrame, level);
        benchmark::RegisterBenchmark(name("spin").c_str(), SpinFrame, level);
        benchmark::RegisterBenchmark(name("fire").c_str(), FireFrame, level);
    }
    RatioReporter reporter;
    reporter.UseMedians(std::any_of(argv + 1, argv + argc, [](const char* a) {
        return std::strncmp(a, "--benchmark_repetitions=", 24) == 0 && std::strcmp(a + 24, "1");
    }));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
