// The frame primitives on a fresh PC.
#include "common/frame/frame.h"

#include <gtest/gtest.h>

#include <numeric>

#include "common/frame/simd.h"
#include "common/pc/calls.h"
#include "common/pc/pc.h"

namespace {

class FrameTest : public ::testing::Test {
protected:
    pc::Pc machine;
};

TEST_F(FrameTest, UploadPaletteWritesExactly768BytesFromColourZero) {
    frame::PaletteBytes palette;
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<std::uint8_t>((i * 7) % 64);
    pc::OutPort(0x3C8, 77);  // wherever the index was left
    pc::OutPort(0x3C9, 1);
    frame::UploadPalette(palette);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), machine.vga.dac.colours.begin()));
    // One byte more or less would leave the index or the component elsewhere.
    EXPECT_EQ(machine.vga.dac.write_index, 0);
    EXPECT_EQ(machine.vga.dac.component, 0);
}

TEST_F(FrameTest, CopyBufferToScreenCopiesTheWholeScreenOnly) {
    frame::SetVideoMode(0x13);
    std::vector<std::uint8_t> buffer(64000);
    std::iota(buffer.begin(), buffer.end(), std::uint8_t{0});
    pc::VideoMemory()[64000] = 0x5A;
    frame::CopyBufferToScreen(buffer.data());
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), pc::VideoMemory()));
    EXPECT_EQ(pc::VideoMemory()[64000], 0x5A);
}

TEST_F(FrameTest, ReadScancodeRepeatsTheLastByteUntilANewOne) {
    frame::MaskKeyboardIrq();
    pc::InputEvent e;
    e.time_us = 10;
    e.scancode = 0x1C;
    machine.Post(e);
    machine.WaitUntil(20);
    EXPECT_EQ(frame::ReadScancode(), 0x1C);
    EXPECT_EQ(frame::ReadScancode(), 0x1C);
}

// The tests and benchmarks run each version of a tuned routine by forcing its
// instruction set; one the build or the CPU lacks must be refused, never run.
TEST(Simd, AnyInstructionSetUpToTheBestCanBeForcedAndNoneAbove) {
    const frame::Simd best = frame::SimdAvailable();
#if defined(__SSE2__)
    EXPECT_GE(best, frame::Simd::sse2) << "every build with SSE2 runs its SSE2 routines";
#endif
    EXPECT_EQ(frame::SimdInUse(), best);
    for (frame::Simd level : {frame::Simd::plain, frame::Simd::sse2, frame::Simd::avx2}) {
        ASSERT_TRUE(frame::ForceSimd(frame::Simd::plain));
        const bool forced = frame::ForceSimd(level);
        EXPECT_EQ(forced, level <= best) << frame::SimdName(level);
        EXPECT_EQ(frame::SimdInUse(), forced ? level : frame::Simd::plain)
            << frame::SimdName(level);
    }
    EXPECT_TRUE(frame::ForceSimd(best));
    EXPECT_EQ(frame::SimdInUse(), best);
}

}  // namespace
