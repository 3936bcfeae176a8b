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
#include "common/pc/clock.h"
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

    // Until Enter, and while the BIOS sets the graphics mode, text mode: the same as the
    // PC's text screen with the help text on it, the cursor blinking on scan lines 13
    // and 14 of its cell at the start of row 17.
    {
        pc::Pc machine;
        runtime::WriteText(run.out);
        for (int refresh : {1, 10, 16, 30, 40}) {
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
            const bool cursor_on = refresh < 16 || refresh >= 32;
            for (int line = 0; line < 16; ++line)
                for (int x = 0; x < 9; ++x)
                    ASSERT_EQ(dump->pixels[static_cast<std::size_t>(17 * 16 + line) * 720 + x],
                              cursor_on && (line == 13 || line == 14) ? 7 : 0)
                        << "refresh " << refresh << " cursor cell line " << line << " x " << x;
        }
    }

    // Enter at refresh 40: the graphics mode is ready 8 ms later, and frame 1 is
    // replaced by frame 2 at the next retrace, before any picture shows it; then frame
    // k shows at refresh 39 + k. Insert at 1 s falls in frame 32 (which starts at 71
    // refreshes), and the last frame, which saw Esc, stays on while text mode is set.
    const auto dumps = GraphicsDumps(frames, 41);
    ASSERT_GE(dumps.size(), 60u);
    const auto expected = ExpectedFrames(
        spin::initial_controls, static_cast<int>(dumps.size()),
        [](int k) { return k == 32 ? std::vector<Key>{Key::Insert} : std::vector<Key>{}; });
    for (std::size_t k = 0; k + 1 < dumps.size(); ++k) {
        ExpectGraphicsDump(DumpPath(frames, static_cast<int>(41 + k)), expected[k + 1]);
        if (HasFailure()) break;
    }
    EXPECT_TRUE(dumps.back() == dumps[dumps.size() - 2]);
    EXPECT_FALSE(host::ReadPng(DumpPath(frames, static_cast<int>(41 + dumps.size()))))
        << "the run ends when text mode is set";
    // Once X turns, the picture changes every frame.
    EXPECT_TRUE(dumps[32] != dumps[33]);
    EXPECT_TRUE(dumps[33] != dumps[34]);
}

// "Pressing Enter while Esc is still held shows one frame and ends the program":
// wherever in a refresh the Enter falls, one frame is shown, in one refresh, or in two
// when the graphics mode is ready just before a picture, and text mode follows.
TEST(SpinProgram, EnterWithEscHeldShowsOneFrameAndEnds) {
    struct Case {
        const char* name;
        pc::Micros into_refresh;
        std::size_t pictures;
    };
    const Case cases[] = {
        {"at_the_retrace", 0, 1},
        {"before_the_picture", 1000, 1},
        {"after_the_picture", 5000, 1},
        {"ready_just_before_the_next_picture", pc::refresh_period_us - pc::mode_set_us + 500, 2},
        {"late_in_the_refresh", 10000, 1},
    };
    const auto frame_one =
        ExpectedFrames(spin::initial_controls, 1, [](int) { return std::vector<Key>{}; })[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = testing_support::ScratchFolder(std::string("spin_esc_") + c.name);
        const std::string frames = dir + "/frames";
        std::filesystem::create_directories(frames);
        const pc::Micros enter = pc::RetraceStartUs(40) + c.into_refresh;
        const std::string script = testing_support::WriteFile(
            dir + "/input.txt",
            "@20 key down Esc\n@" + std::to_string(enter) + "us key down Enter\n@200 quit\n");
        const auto run = testing_support::Run(
            spin_binary,
            {"--headless", "--input", script, "--dump-frames", frames, "--time", "12:00:00"});
        ASSERT_EQ(run.status, 0) << run.err;
        int graphics = 0, after = 0;
        const int count = DumpCount(frames);
        for (int r = 1; r <= count; ++r) {
            auto dump = host::ReadPng(DumpPath(frames, r));
            ASSERT_TRUE(dump) << r;
            if (dump->width != 320) {
                EXPECT_EQ(graphics, 0) << "refresh " << r << ": text after the graphics";
                continue;
            }
            ++graphics;
            ExpectGraphicsDump(DumpPath(frames, r), frame_one);
            after = r;
        }
        EXPECT_EQ(graphics, static_cast<int>(c.pictures));
        EXPECT_EQ(after, count) << "the run ends as text mode is set";
    }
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
    // The mode set begun at refresh 40 is done 8 ms later: graphics from refresh 41.
    for (int refresh : {40, 41}) {
        const auto dump = host::ReadPng(DumpPath(frames, refresh));
        ASSERT_TRUE(dump) << refresh;
        EXPECT_EQ(dump->width, refresh < 41 ? 720 : 320) << refresh;
    }
    EXPECT_EQ(GraphicsDumps(frames, 41).size(), 19u);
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
    // Frame 1 is drawn once the graphics mode is set, 8 ms after power-on, and
    // replaced at the first retrace before any picture: refresh k shows frame k + 1,
    // and the last refresh, while the BIOS sets text mode, the last frame again.
    const auto dumps = GraphicsDumps(frames, 1);
    ASSERT_GE(dumps.size(), 29u);
    ASSERT_EQ(static_cast<int>(dumps.size()), DumpCount(frames));
    spin::Controls turning = spin::initial_controls;
    turning.Step = {1, 1, 1};
    const auto expected = ExpectedFrames(turning, static_cast<int>(dumps.size()),
                                         [](int) { return std::vector<Key>{}; });
    for (std::size_t k = 0; k + 1 < dumps.size(); ++k) {
        ExpectGraphicsDump(DumpPath(frames, static_cast<int>(1 + k)), expected[k + 1]);
        if (HasFailure()) break;
    }
    EXPECT_TRUE(dumps.back() == dumps[dumps.size() - 2]);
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
