// The way out: the fade, the banner, and what the machine is left with.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "common/runtime/run_time.h"
#include "noughts/gif_loader.h"
#include "noughts/tests/game_fixture.h"

namespace noughts_testing {
namespace {

// Keeps the DAC as each refresh showed it, and standard output.
class Recorder : public pc::HostLink {
public:
    void PictureTaken(std::uint64_t refresh, const pc::Display&) override {
        dac[refresh] = pc::Pc::Current().vga.dac.colours;
        modes[refresh] = pc::Pc::Current().vga.mode;
    }
    void StandardOutput(std::string_view bytes) override { out += bytes; }
    std::map<std::uint64_t, std::array<std::uint8_t, 768>> dac;
    std::map<std::uint64_t, pc::VideoMode> modes;
    std::string out;
};

class ExitTest : public GameTest {
protected:
    ExitTest() { machine.Attach(&recorder); }
    ~ExitTest() override { machine.Attach(nullptr); }
    Recorder recorder;
};

TEST_F(ExitTest, FadeOutLowersEveryComponentOnceARetraceFor64Retraces) {
    for (std::size_t i = 0; i < 768; ++i)
        noughts::Palette[i] = static_cast<std::uint8_t>((i * 5) % 64);
    noughts::Palette[767] = 63;
    const auto start = noughts::Palette;
    const std::uint64_t first = 3;
    machine.WaitUntil(pc::RetraceStartUs(first) - 2000);  // in the middle of a frame
    noughts::FadeOut();
    EXPECT_EQ(machine.Now(), pc::RetraceStartUs(first + 63)) << "64 retraces, from the next one";
    machine.WaitUntil(pc::PictureTimeUs(first + 63));
    // Step s shows in refresh first + s - 1: a component of value v is dark after v steps.
    for (int step = 1; step <= 64; ++step) {
        const auto& shown = recorder.dac.at(first + step - 1);
        for (std::size_t i = 0; i < 768; ++i)
            ASSERT_EQ(shown[i], std::max(0, start[i] - step))
                << "step " << step << " component " << i;
    }
    EXPECT_TRUE(std::all_of(noughts::Palette.begin(), noughts::Palette.end(),
                            [](auto c) { return c == 0; }));
}

TEST_F(ExitTest, TheBannerIsEightRowsOfTextAndOneLineEnd) {
    frame::SetVideoMode(0x03);
    noughts::PrintBanner();
    const std::string& out = recorder.out;
    ASSERT_EQ(out.size(), 615u + 2);
    EXPECT_EQ(out.substr(615), "\r\n");
    const std::string text = out.substr(0, 615);
    EXPECT_TRUE(
        std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }));
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_NE(lower.find("noughts"), std::string::npos);
    EXPECT_NE(lower.find("thank"), std::string::npos);
    // Each 80-character line fills one row; the cursor ends at the start of row 9.
    for (int row = 0; row < 8; ++row) {
        const int length = row < 7 ? 80 : 55;
        for (int col = 0; col < length; ++col)
            ASSERT_EQ(machine.vga.text.cells[(row * 80 + col) * 2],
                      static_cast<std::uint8_t>(text[row * 80 + col]))
                << row << "," << col;
    }
    EXPECT_EQ(machine.vga.text.cursor_row, 8);
    EXPECT_EQ(machine.vga.text.cursor_column, 0);
}

TEST(FarewellBanner, IsStoredAsLengthsAndComplementedCharacters) {
    const auto& stored = noughts::FarewellBanner;
    std::size_t at = 0;
    for (std::size_t line = 0; line < 8; ++line) {
        EXPECT_EQ(stored[at], line < 7 ? 80 : 55) << line;
        for (std::size_t k = 1; k <= stored[at]; ++k)
            EXPECT_GE(stored[at + k], 0x80) << "no plain character";
        at += 1 + stored[at];
    }
    EXPECT_EQ(at, stored.size());
}

TEST_F(ExitTest, QuitGameGivesBackTheBuffersAndTheKeyboardAndEndsWithZero) {
    const std::uint32_t heap_before = machine.program.heap_free;
    frame::MaskKeyboardIrq();
    std::fill(noughts::Palette.begin(), noughts::Palette.end(), std::uint8_t{63});
    int status = -1;
    try {
        noughts::QuitGame();
    } catch (const pc::ProgramEnd& end) {
        status = end.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(machine.program.heap_free, heap_before + 2 * 64000);
    EXPECT_FALSE(machine.pic.Masked(pc::irq_keyboard));
    EXPECT_EQ(machine.vga.mode, pc::VideoMode::Text80x25);
    EXPECT_EQ(recorder.out.size(), 617u);
    // Each of the fade's 64 steps is shown, the last while the BIOS sets text mode; it
    // is black, as is the one before.
    ASSERT_EQ(recorder.dac.size(), 64u);
    for (const auto& [refresh, mode] : recorder.modes)
        EXPECT_EQ(mode, pc::VideoMode::Graphics320x200) << refresh;
    for (auto last = recorder.dac.rbegin(); last != std::next(recorder.dac.rbegin(), 2); ++last)
        EXPECT_TRUE(
            std::all_of(last->second.begin(), last->second.end(), [](auto c) { return c == 0; }));
    EXPECT_EQ(machine.Now(), pc::RetraceStartUs(64) + pc::mode_set_us);
    // At the prompt a key reaches the BIOS again.
    machine.Post({machine.Now(), pc::InputKind::KeyDown, 0x1E});
    EXPECT_TRUE(runtime::KeyPressed());
}

// The keyboard interrupt is masked before the glyph sheet's buffer is allocated; a
// heap with room for PictureBuffer only must not leave it masked.
TEST(StartUp, AFullHeapAtTheGlyphSheetEndsWith203AndTheKeyboardUnmasked) {
    pc::PcConfig config;
    config.heap_bytes = 64000 + 63999;
    pc::Pc machine(config);
    int status = -1;
    try {
        noughts::Program();
    } catch (const pc::ProgramEnd& end) {
        status = end.status;
    }
    EXPECT_EQ(status, 203);
    EXPECT_FALSE(machine.pic.Masked(pc::irq_keyboard));
    EXPECT_EQ(machine.vga.mode, pc::VideoMode::Text80x25) << "nothing was shown";
}

}  // namespace
}  // namespace noughts_testing
