// plasma: its tables, its frames against the plain transcription of the algorithm,
// and whole runs of the executable.
#include "plasma/plasma.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/host/files/png_writer.h"
#include "common/pc/pc.h"
#include "common/tests/run_program.h"
#include "common/tests/simd_levels.h"

namespace {

using plasma::PlasmaSine;

// Checks the plasma in two ways: frames computed in-process against worked values and the plain
// algorithm, and whole runs whose pictures must equal those same frames. Every test starts at
// phase 0 with fresh tables, the sine table first because the palette is read out of it. Frames
// depend on the per-thread PlasmaPhase, so both helpers set it before computing.
class PlasmaTest : public ::testing::Test {
protected:
    void SetUp() override {
        plasma::PlasmaPhase = 0;
        plasma::BuildSineTable();
        plasma::BuildPalette();
        frame_.assign(64000, 0xEE);
    }
    // Returns a copy, so two calls can stand in one comparison although both draw into frame_.
    std::vector<std::uint8_t> Frame(int phase) {
        plasma::PlasmaPhase = static_cast<std::uint16_t>(phase);
        plasma::ComputeFrame(frame_.data());
        return frame_;
    }
    // Into a buffer filled with another byte, so that a pixel either leaves unwritten differs.
    static std::vector<std::uint8_t> PlainFrame(int phase) {
        std::vector<std::uint8_t> buffer(64000, 0x11);
        plasma::PlasmaPhase = static_cast<std::uint16_t>(phase);
        plasma::ComputeFramePlain(buffer.data());
        return buffer;
    }
    pc::Pc machine;
    std::vector<std::uint8_t> frame_;
};

TEST_F(PlasmaTest, SineTable) {
    // Values are rounded, not cut off: entry 5 is 127 * sin(5 * 2pi / 256) = 15.55, hence 16.
    const std::int16_t first[] = {0, 3, 6, 9, 12, 16, 19, 22};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(PlasmaSine[i], first[i]) << i;
    EXPECT_EQ(PlasmaSine[0], 0);
    EXPECT_EQ(PlasmaSine[64], 127);
    EXPECT_EQ(PlasmaSine[128], 0);
    EXPECT_EQ(PlasmaSine[192], -127);
    // The extra entry past the period, read unwrapped as b + 1 when b is 255.
    EXPECT_EQ(PlasmaSine[256], 0);
}

TEST_F(PlasmaTest, PaletteSampleColours) {
    struct Case {
        int colour, red, green, blue;
    };
    // Each component is (S + 128) >> 2. For colour 0, red takes S[64] = 127 and gives 63, green
    // S[0] = 0 gives 32, and blue S[160] = -90 gives 38 >> 2 = 9.
    for (const Case c : {Case{0, 63, 32, 9}, Case{64, 32, 63, 9}, Case{128, 0, 32, 54},
                         Case{160, 9, 9, 63}, Case{192, 32, 0, 54}, Case{255, 63, 31, 10}}) {
        EXPECT_EQ(plasma::Palette[c.colour * 3], c.red) << c.colour;
        EXPECT_EQ(plasma::Palette[c.colour * 3 + 1], c.green) << c.colour;
        EXPECT_EQ(plasma::Palette[c.colour * 3 + 2], c.blue) << c.colour;
    }
}

TEST_F(PlasmaTest, PixelExamples) {
    struct Case {
        int phase, x, y, left, right;
    };
    // At phase 0, x 2, y 0, u = -68 * 83 = -5644, whose word shifted right by 7 is 0x1D3: the left
    // pixel is 0xD3 = 211. Its ninth bit, set when u is negative, falls into the right pixel: v =
    // -60 * 81 = -4860 gives 218, and the OR makes it 219. A vector version must keep that carry.
    for (const Case c : {Case{0, 0, 0, 198, 205}, Case{0, 2, 0, 211, 219},
                         Case{0, 160, 100, 89, 84}, Case{3, 2, 0, 213, 219}}) {
        auto f = Frame(c.phase);
        EXPECT_EQ(f[320 * c.y + c.x], c.left) << "phase " << c.phase << " x " << c.x;
        EXPECT_EQ(f[320 * c.y + c.x + 1], c.right) << "phase " << c.phase << " x " << c.x;
    }
}

TEST_F(PlasmaTest, EveryPhaseMatchesThePlainAlgorithmAndLacksColours127And128) {
    // Only the low byte of the phase enters the formula, so 256 phases cover every frame.
    for (int phase = 0; phase < 256; ++phase) {
        const auto plain = PlainFrame(phase);
        // Products lie within 127 * 127 = 16129 of zero, so shifted right by 7 they run from -127
        // to 126, as bytes 129 to 255 and 0 to 126. The carried bit could turn 126 into 127 only
        // if u were negative beside a v at its peak, and neighbouring factors are too close for
        // that.
        for (std::uint8_t c : plain) ASSERT_TRUE(c != 127 && c != 128) << "phase " << phase;
        mode13_test::ForEachSimd([&](frame::Simd) {
            // Refilled for each level, or a pixel one level skips would pass on the previous
            // level's output.
            frame_.assign(64000, 0xEE);
            ASSERT_EQ(Frame(phase), plain) << "phase " << phase;
        });
    }
}

TEST_F(PlasmaTest, PhaseWrapsWithoutAJump) {
    EXPECT_EQ(Frame(65535), Frame(255));
    // 65538 is 65535 + 3, the step that overflows 16 bits; the cast leaves 2, just as 255 + 3 does
    // in the low byte.
    EXPECT_EQ(Frame(65538), Frame(2));
}

// ---- whole runs ----

const std::string plasma_binary = MODE13_BINARY_DIR "/plasma/plasma";

using PlasmaRun = testing_support::HeadlessRun;

PlasmaRun RunPlasma(const std::string& name, const std::string& script,
                    const std::vector<std::string>& extra = {}) {
    return testing_support::RunHeadless(plasma_binary, "plasma_" + name, script, extra);
}

// A key ends the run after the frame in which it was noticed has been shown: the frame
// copied at that refresh's retrace shows in its picture while the BIOS sets text mode.
// A key before the first frame, during the first mode set even, shows that one frame;
// a tap of no length is held for the program until its key test saw it.
TEST_F(PlasmaTest, AKeyEndsTheRunAfterTheFrameInWhichItWasNoticedHasBeenShown) {
    struct Case {
        const char* name;
        const char* script;
        std::size_t pictures;
    };
    // The quit at 60 bounds the run: if the short tap were lost, the picture count would be wrong.
    for (const Case& c : {Case{"tap", "@20 key tap Enter\n", 20},
                          Case{"short_tap", "@20 key down Space\n@20 key up Space\n@60 quit\n", 20},
                          Case{"first_frame", "@1 key tap Enter\n", 1},
                          Case{"during_the_mode_set", "@2ms key tap A\n", 1}}) {
        SCOPED_TRACE(c.name);
        PlasmaRun run = RunPlasma(c.name, c.script);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        ASSERT_EQ(run.pictures.size(), c.pictures);
        for (std::size_t k = 0; k < run.pictures.size(); ++k) {
            const pc::Picture& p = run.pictures[k];
            ASSERT_EQ(p.width, 320);
            // The phase advances by 3 after each frame is computed, so picture k, counted from 0,
            // has phase 3k; the twentieth shows 57.
            ASSERT_EQ(p.pixels, Frame(static_cast<int>(3 * k))) << "refresh " << k + 1;
            EXPECT_EQ(p.palette[0], 255);  // colour 0 is (63, 32, 9)
            EXPECT_EQ(p.palette[1], 130);
            EXPECT_EQ(p.palette[2], 36);
        }
    }
}

// The display at each refresh of a run of the program, and the machine it leaves.
TEST_F(PlasmaTest, TextModeFollowsTheLastFrameAndTheKeyStaysForDos) {
    struct Modes : pc::HostLink {
        std::vector<pc::VideoMode> shown;
        void PictureTaken(std::uint64_t, const pc::Display&) override {
            shown.push_back(pc::Pc::Current().vga.mode);
        }
    };
    for (std::uint64_t key_at : {1u, 20u}) {
        SCOPED_TRACE(key_at);
        pc::Pc run;
        // Program does not reset the phase, so the previous pass would otherwise leave its own
        // behind.
        plasma::PlasmaPhase = 0;
        Modes modes;
        run.Attach(&modes);
        // The fixture's PC stands by: the program runs on the one powered on last.
        run.Post({.time_us = pc::RetraceStartUs(key_at),
                  .kind = pc::InputKind::KeyDown,
                  .scancode = 0x1E});
        // Stays -1 if Program returns without throwing ProgramEnd, which fails the status check.
        int status = -1;
        try {
            plasma::Program();
        } catch (const pc::ProgramEnd& end) {
            status = end.status;
        }
        // modes is destroyed before run, so the machine must let go of it first.
        run.Attach(nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(modes.shown, std::vector<pc::VideoMode>(key_at, pc::VideoMode::Graphics320x200));
        // The clock stands one mode set past the key's retrace, so no further frame was waited
        // for.
        EXPECT_EQ(run.Now(), pc::RetraceStartUs(key_at) + pc::mode_set_us);
        EXPECT_EQ(run.vga.mode, pc::VideoMode::Text80x25);
        EXPECT_EQ(run.bios.video_mode, 0x03);
        const auto key = run.bios.keyboard.Peek();
        ASSERT_TRUE(key.has_value());
        // A BIOS key word carries the scan code in its high byte. Peek finds the key still queued
        // because the program tests for it without reading it.
        EXPECT_EQ(*key >> 8, 0x1E);
    }
}

// Shift puts no key in the BIOS buffer, whether tapped or held down. The run lasts until the quit
// at refresh 30, which comes before that refresh's picture, leaving 29.
TEST_F(PlasmaTest, ShiftAloneDoesNotEndIt) {
    PlasmaRun run = RunPlasma("shift", "@5 key tap LShift\n@8 key down LShift\n@30 quit\n");
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.pictures.size(), 29u);
}

TEST_F(PlasmaTest, BadScriptLineIsReportedAndNothingRuns) {
    PlasmaRun run = RunPlasma("bad", "# a comment\n@5 key tap Enter\n@6 key press Enter\n");
    EXPECT_EQ(run.result.status, 2);
    // The comment line counts towards the line number, and the valid second line must not start a
    // run either.
    EXPECT_NE(run.result.err.find("script.txt:3:"), std::string::npos) << run.result.err;
    EXPECT_EQ(std::count(run.result.err.begin(), run.result.err.end(), '\n'), 1) << run.result.err;
    EXPECT_TRUE(run.pictures.empty());
}

TEST_F(PlasmaTest, HeapBelowOneFrameBufferEndsWith203) {
    // A frame buffer is 320 * 200 = 64000 bytes; one byte less fails, and exactly that much
    // suffices.
    EXPECT_EQ(RunPlasma("heap_small", "", {"--heap", "63999", "--frames", "10"}).result.status,
              203);
    EXPECT_EQ(RunPlasma("heap_exact", "", {"--heap", "64000", "--frames", "3"}).result.status, 0);
}

TEST_F(PlasmaTest, FramesOptionEndsTheRunAfterThatRefresh) {
    PlasmaRun run = RunPlasma("frames", "", {"--frames", "7"});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.pictures.size(), 7u);
    EXPECT_NE(run.result.err.find("refresh 7"), std::string::npos);
}

}  // namespace
