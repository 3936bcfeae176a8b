// One whole frame of the turning cloud without the retrace wait, and the glow
// filter alone; the first frames are checked against the plain transcription.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/frame/frame.h"
#include "common/pc/pc.h"
#include "spin/spin.h"
#include "spin/tests/reference.h"

namespace {

// Each caller declares its pc::Pc first, as the allocation here goes through a DOS interrupt.
// Resetting ControlState drops the angles an earlier run left behind, and clearing must follow
// allocating because it writes through WorkBuffer.
void StartTurning() {
    spin::ControlState = spin::initial_controls;
    spin::ControlState.Step = {1, 2, 3};
    spin::AllocateWorkBuffer();
    spin::ClearWorkBuffer();
}

// The benchmark only means something if the pictures are the right ones.
void CheckAgainstReference() {
    pc::Pc machine;
    StartTurning();
    std::vector<std::uint8_t> expected(65536, 0);
    // All three 8-bit angles repeat after 256 frames, so 300 covers a full turn. Both pictures
    // feed back into their next frame, so they must start equally blank.
    for (int frame = 0; frame < 300; ++frame) {
        spin::UpdateControls();
        spin::TransformPoints();
        spin::PlotPoints();
        spin::GlowFilter();
        // Reads the angles UpdateControls has just advanced, so the check covers transform, plot
        // and filter but not the controls.
        const auto points = spin_reference::Transform(spin::ControlState);
        spin_reference::Plot(points, expected.data());
        spin::GlowFilterPlain(expected.data());
        // Compares the whole 64 KB block, not just the 64000 picture bytes.
        if (!std::equal(expected.begin(), expected.end(), spin::Picture())) {
            std::fprintf(stderr, "frame %d differs from the plain transcription\n", frame);
            std::exit(1);
        }
    }
}

// Spells out ComposeFrame's steps because calling it would wait for the retrace; a step added
// there belongs here too.
void WholeFrame(benchmark::State& state) {
    pc::Pc machine;
    StartTurning();
    for (auto _ : state) {
        spin::UpdateControls();
        spin::TransformPoints();
        spin::PlotPoints();
        spin::GlowFilter();
        frame::CopyBufferToScreen(spin::Picture());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(WholeFrame);

void GlowFilterAlone(benchmark::State& state) {
    pc::Pc machine;
    StartTurning();
    // Ten frames put a glow in the picture. It then fades as the loop plots nothing new, but the
    // filter never branches on pixel values.
    for (int i = 0; i < 10; ++i) {
        spin::UpdateControls();
        spin::TransformPoints();
        spin::PlotPoints();
        spin::GlowFilter();
    }
    for (auto _ : state) {
        spin::GlowFilter();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(GlowFilterAlone);

void TransformAlone(benchmark::State& state) {
    pc::Pc machine;
    StartTurning();
    for (auto _ : state) {
        spin::UpdateControls();
        spin::TransformPoints();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(TransformAlone);

// Works on its own controls and buffer, and leaves out the copy to the screen that WholeFrame
// includes.
void PlainTranscriptionFrame(benchmark::State& state) {
    std::vector<std::uint8_t> picture(65536, 0);
    spin::Controls c = spin::initial_controls;
    c.Step = {1, 2, 3};
    for (auto _ : state) {
        for (int a = 0; a < 3; ++a) c.Angle[a] = static_cast<std::uint8_t>(c.Angle[a] + c.Step[a]);
        spin_reference::Plot(spin_reference::Transform(c), picture.data());
        spin::GlowFilterPlain(picture.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PlainTranscriptionFrame);

}  // namespace

int main(int argc, char** argv) {
    // Runs before the benchmarks, so a mismatch exits with status 1 and no timings.
    CheckAgainstReference();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
