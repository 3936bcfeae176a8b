// The spinauto build: no help screen, every axis turning from the first frame.
#include <gtest/gtest.h>

#include <string>

#include "common/pc/pc.h"
#include "spin/spin.h"

namespace {

// Runs the spinning-teapot program on an emulated PC and checks its output, screen refreshes and
// final state. The fixture resets the program's global state and attaches a capturing host; one
// test then runs the whole program, the other a single control update.
struct Capture : pc::HostLink {
    std::string out;
    int graphics_refreshes = 0;
    int text_refreshes = 0;
    void StandardOutput(std::string_view bytes) override { out += bytes; }
    // Sorted by the video mode at the moment of the call; the picture itself is ignored.
    void PictureTaken(std::uint64_t, const pc::Display&) override {
        (pc::Pc::Current().vga.mode == pc::VideoMode::Graphics320x200 ? graphics_refreshes
                                                                      : text_refreshes)++;
    }
};

class SpinautoTest : public ::testing::Test {
protected:
    SpinautoTest() {
        for (auto& k : spin::KeyState) k.store(spin::key_up);
        spin::TickCounter.store(spin::tick_counter_at_load);
        spin::ControlState = spin::initial_controls;
        spin::WorkBuffer = 0;
        pc_.Attach(&capture_);
    }
    // Members die in reverse order, capture_ before pc_, so the link is cut first.
    ~SpinautoTest() override { pc_.Attach(nullptr); }
    pc::Pc pc_;
    Capture capture_;
};

TEST_F(SpinautoTest, StartsTurningWithoutHelpScreen) {
    EXPECT_FALSE(spin::help_screen);
    EXPECT_EQ(spin::ControlState.Step, (std::array<std::int8_t, 3>{1, 1, 1}));
    pc::InputEvent esc;
    esc.time_us = 20 * pc::refresh_period_us + 500;
    esc.scancode = static_cast<std::uint8_t>(spin::Key::Esc);
    // Queued beforehand, because Program() keeps control until it ends by throwing ProgramEnd.
    pc_.Post(esc);
    // Stays -1 if Program() returns without throwing, which fails the status check.
    int status = -1;
    try {
        spin::Program();
    } catch (const pc::ProgramEnd& end) {
        status = end.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(capture_.out, "");
    EXPECT_EQ(capture_.text_refreshes, 0);
    // Frames 1-21, the first at angle 1 on every axis; refresh k shows frame k + 1, and
    // refresh 21 frame 21 again, while the BIOS sets text mode.
    EXPECT_EQ(capture_.graphics_refreshes, 21);
    EXPECT_EQ(spin::ControlState.Angle, (std::array<std::uint8_t, 3>{21, 21, 21}));
    EXPECT_EQ(pc_.vga.mode, pc::VideoMode::Text80x25);
    EXPECT_EQ(pc_.pit.divisor, 65536u);
}

TEST_F(SpinautoTest, FirstPageUpReversesZ) {
    spin::KeyState[static_cast<int>(spin::Key::PageUp)].store(spin::key_down);
    spin::UpdateControls();
    EXPECT_EQ(spin::ControlState.Step, (std::array<std::int8_t, 3>{1, 1, -1}));
    EXPECT_EQ(spin::ControlState.Speed, (std::array<std::int8_t, 3>{1, 1, 1}));
    // Z also reaches 1, not 255 (0 - 1 in eight bits): the angle advances by the old step before
    // the key reverses it.
    EXPECT_EQ(spin::ControlState.Angle, (std::array<std::uint8_t, 3>{1, 1, 1}));
}

}  // namespace
