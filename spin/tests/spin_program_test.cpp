// The built spin and spinauto, run headless from a script: exit status, standard
// output and the dumped pictures, compared with frames computed here by the routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/host/files/png_writer.h"
#include "common/pc/calls.h"
#include "common/pc/display.h"
#include "common/pc/pc.h"
#include "common/runtime/run_time.h"
#include "common/tests/run_program.h"
#include "spin/spin.h"

namespace {

using spin::Key;
using Pixels = std::vector<std::uint8_t>;

const std::string spin_binary = MODE13_BINARY_DIR "/spin/spin";
const std::string spinauto_binary = MODE13_BINARY_DIR "/spin/spinauto";

std::string DumpPath(const std::string& dir, int refresh) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", refresh);
    return dir + "/" + name;
}

int DumpCount(const std::string& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// Frames 1..count as the screen shows them, from `start`, with keys(k) held in frame k.
std::vector<Pixels> ExpectedFrames(const spin::Controls& start, int count,
                                   const std::function<std::vector<Key>(int)>& keys) {
    pc::Pc machine;
    spin::TickCounter.store(spin::tick_counter_at_load);
    spin::ControlState = start;
    spin::AllocateWorkBuffer();
    spin::ClearWorkBuffer();
    std::vector<Pixels> frames;
    for (int k = 1; k <= count; ++k) {
        for (auto& entry : spin::KeyState) entry.store(spin::key_up);
        for (Key key : keys(k)) spin::KeyState[static_cast<int>(key)].store(spin::key_down);
        spin::UpdateControls();
        spin::TransformPoints();
        spin::PlotPoints();
        spin::GlowFilter();
        frames.emplace_back(spin::Picture(), spin::Picture() + spin::picture_bytes);
        spin::TickCounter.fetch_sub(14);
    }
    return frames;
}

void ExpectGraphicsDump(const std::string& path, const Pixels& expected) {
    auto picture = host::ReadPng(path);
    ASSERT_TRUE(picture) << path;
    ASSERT_EQ(picture->width, 320) << path;
    ASSERT_EQ(picture->height, 200) << path;
    ASSERT_EQ(picture->pixels.size(), expected.size()) << path;
    const auto differ =
        std::mismatch(picture->pixels.begin(), picture->pixels.end(), expected.begin());
    EXPECT_TRUE(differ.first == picture->pixels.end())
        << path << ": first difference at pixel " << (differ.first - picture->pixels.begin());
    ASSERT_GE(picture->palette.size(), 768u);
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(picture->palette[i], pc::Expand6(spin::Palette[i])) << path;
}

std::vector<Pixels> GraphicsDumps(const std::string& dir, int first_refresh) {
    std::vector<Pixels> dumps;
    for (int r = first_refresh;; ++r) {
        auto picture = host::ReadPng(DumpPath(dir, r));
        if (!picture || picture->width != 320) break;
        dumps.push_back(picture->pixels);
    }
    return dumps;
}

TEST(SpinProgram, HelpScreenThenGraphicsAtRestThenXRotation) {
    const std::string dir = testing_support::ScratchFolder("spin_e2e");
    const std::string frames = dir + "/frames";
    std::filesystem::create_directories(frames);
    const std::string script =
        testing_support::WriteFile(dir + "/input.txt",
                                   "@20 key down Esc      # does nothing on the help screen\n"
                                   "@25 key up Esc\n"
                                   "@40 key tap Enter\n"
                                   "@1000ms key tap Insert\n"
                                   "@1500ms key tap Esc\n");
    const auto run = testing_support::Run(
        spin_binary,
        {"--headless", "--input", script, "--dump-frames", frames, "--time", "12:00:00"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(spin::HelpText.data(), spin::help_text_length));

    // Until Enter, text mode, the same as the PC's text screen with the help text on it.
    {
        pc::Pc machine;
        runtime::WriteText(run.out);
        for (int refresh : {1, 10, 30, 39}) {
            auto dump = host::ReadPng(DumpPath(frames, refresh));
            ASSERT_TRUE(dump) << refresh;
            ASSERT_EQ(dump->width, 720);
            ASSERT_EQ(dump->height, 400);
            pc::Picture expected;
            pc::MakePicture(machine.vga, static_cast<std::uint64_t>(refresh), expected);
            EXPECT_TRUE(dump->pixels == expected.pixels) << "refresh " << refresh;
            // Text shows: the second row's cells are not all background.
            const auto first_lit =
                std::find_if(dump->pixels.begin() + 720 * 16, dump->pixels.begin() + 720 * 32,
                             [&](std::uint8_t p) { return p != dump->pixels[0]; });
            EXPECT_NE(first_lit, dump->pixels.begin() + 720 * 32) << "refresh " << refresh;
        }
    }

    // Enter at refresh 40: frame k shows at refresh 39 + k. Insert at 1 s falls in
    // frame 32 (which starts at 71 refreshes), and Esc at 1.5 s ends after frame 67.
    const auto dumps = GraphicsDumps(frames, 40);
    ASSERT_GE(dumps.size(), 60u);
    const auto expected = ExpectedFrames(
        spin::initial_controls, static_cast<int>(dumps.size()),
        [](int k) { return k == 32 ? std::vector<Key>{Key::Insert} : std::vector<Key>{}; });
    for (std::size_t k = 0; k < dumps.size(); ++k) {
        ExpectGraphicsDump(DumpPath(frames, static_cast<int>(40 + k)), expected[k]);
        if (HasFailure()) break;
    }
    // Once X turns, the picture changes every frame.
    EXPECT_TRUE(dumps[33] != dumps[34]);
    EXPECT_TRUE(dumps[34] != dumps[35]);
}

// An Enter of no length, as automation types it, still leaves the help screen: the
// press is held for the PC one refresh, and the wait for Enter looks at every key.
TEST(SpinProgram, AnEnterOfNoLengthLeavesTheHelpScreen) {
    const std::string dir = testing_support::ScratchFolder("spin_enter_tap");
    const std::string frames = dir + "/frames";
    const std::string script = testing_support::WriteFile(
        dir + "/input.txt", "@40 key down Enter\n@40 key up Enter\n@60 quit\n");
    const auto run = testing_support::Run(
        spin_binary,
        {"--headless", "--input", script, "--dump-frames", frames, "--time", "12:00:00"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int refresh : {39, 40}) {
        const auto dump = host::ReadPng(DumpPath(frames, refresh));
        ASSERT_TRUE(dump) << refresh;
        EXPECT_EQ(dump->width, refresh < 40 ? 720 : 320) << refresh;
    }
    EXPECT_EQ(GraphicsDumps(frames, 40).size(), 20u);
}

TEST(SpinProgram, SpinautoTurnsAboutAllAxesFromTheFirstFrame) {
    const std::string dir = testing_support::ScratchFolder("spinauto_e2e");
    const std::string frames = dir + "/frames";
    std::filesystem::create_directories(frames);
    const std::string script =
        testing_support::WriteFile(dir + "/input.txt", "@430ms key tap Esc\n");
    const auto run = testing_support::Run(
        spinauto_binary,
        {"--headless", "--input", script, "--dump-frames", frames, "--time", "12:00:00"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Frame 1 is drawn at power-on, inside retrace 0, which no refresh shows; from
    // then on refresh k shows frame k + 1.
    const auto dumps = GraphicsDumps(frames, 1);
    ASSERT_GE(dumps.size(), 29u);
    spin::Controls turning = spin::initial_controls;
    turning.Step = {1, 1, 1};
    const auto expected = ExpectedFrames(turning, static_cast<int>(dumps.size()) + 1,
                                         [](int) { return std::vector<Key>{}; });
    for (std::size_t k = 0; k < dumps.size(); ++k) {
        ExpectGraphicsDump(DumpPath(frames, static_cast<int>(1 + k)), expected[k + 1]);
        if (HasFailure()) break;
    }
}

TEST(SpinProgram, TooLittleDosMemoryEndsAtOnce) {
    for (const std::string& binary : {spin_binary, spinauto_binary}) {
        const std::string frames = testing_support::ScratchFolder("spin_no_memory");
        const auto run = testing_support::Run(
            binary,
            {"--headless", "--dos-memory", "1000", "--dump-frames", frames, "--time", "12:00:00"});
        EXPECT_EQ(run.status, 0) << binary << ": " << run.err;
        EXPECT_EQ(run.out, "") << binary;
        EXPECT_EQ(DumpCount(frames), 0) << binary;
    }
}

}  // namespace
