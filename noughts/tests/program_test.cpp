// The mode choice and the mouse set-up, on the game's own chooser picture.
#include <gtest/gtest.h>

#include <vector>

#include "common/host/host_folder.h"
#include "common/pc/pc.h"
#include "noughts/game.h"
#include "noughts/gif_loader.h"
#include "noughts/mouse.h"

namespace {

using pc::MouseButtonId;

// One button change. Its refresh counts from base in the test, not from the start of the machine.
struct Press {
    std::uint64_t refresh;
    MouseButtonId button;
    bool down;
};

struct Choice {
    const char* name;
    std::vector<Press> presses;
    std::uint8_t mode;
    std::uint64_t chosen_at;  // the refresh whose press made the choice
};
void PrintTo(const Choice& c, std::ostream* os) {
    *os << c.name;
}

class ChooseModeTest : public ::testing::TestWithParam<Choice> {};

// All input is posted with its time before ChooseMode runs, so the call meets it as its own
// waiting moves the machine's clock on.
TEST_P(ChooseModeTest, OnlyOneButtonAloneChooses) {
    const Choice& c = GetParam();
    pc::Pc machine;
    host::HostFolder folder(MODE13_SOURCE_DIR "/noughts/pictures");
    machine.AttachFiles(&folder);
    noughts::InitPictureLoader();
    frame::SetVideoMode(0x13);
    // The chooser's picture takes a while to read; everything happens after that.
    constexpr std::uint64_t base = 200;
    for (const Press& p : c.presses) {
        pc::InputEvent e{pc::RetraceStartUs(base + p.refresh), pc::InputKind::MouseButton};
        e.button = p.button;
        e.pressed = p.down;
        machine.Post(e);
    }
    // Posted after the presses but timed before them, at refresh 201 against 203 for the earliest
    // press: the time in the event counts, not the order of posting.
    pc::InputEvent move{pc::RetraceStartUs(base + 1), pc::InputKind::MouseMove};
    move.x = 300;
    move.y = -200;
    machine.Post(move);
    // A choice that never comes ends the run instead of hanging the test.
    machine.Post({pc::RetraceStartUs(base + 100), pc::InputKind::Quit});
    // Neither mode has this value, so a mode that was not set cannot pass for a choice.
    std::uint8_t mode = 0xFF;
    try {
        mode = noughts::ChooseMode();
    } catch (const pc::ProgramEnd&) {
        FAIL() << "no choice was made";
    }
    EXPECT_EQ(mode, c.mode);
    // The mode alone would not show which press chose. In BothTogetherAreNoChoice the right button
    // goes down at 3 and again at 12, and either would give mode 0. The call must return within
    // the one refresh that starts at chosen_at.
    EXPECT_GE(machine.Now(), pc::RetraceStartUs(base + c.chosen_at));
    EXPECT_LT(machine.Now(), pc::RetraceStartUs(base + c.chosen_at + 1));
    // Moving the mouse made no difference: it is where the chooser keeps it.
    const noughts::MouseReading at = noughts::ReadMouse();
    EXPECT_EQ(at.x, 159);
    EXPECT_EQ(at.y, 100);
}

// Left alone gives 1 and right alone gives 0. In the two longer cases a press made while another
// button is down is passed over, and a fresh press after all the releases chooses.
INSTANTIATE_TEST_SUITE_P(
    Presses, ChooseModeTest,
    ::testing::Values(Choice{"LeftIsTwoPlayers", {{3, MouseButtonId::Left, true}}, 1, 3},
                      Choice{"RightIsOnePlayer", {{3, MouseButtonId::Right, true}}, 0, 3},
                      Choice{"BothTogetherAreNoChoice",
                             {{3, MouseButtonId::Left, true},
                              {3, MouseButtonId::Right, true},
                              {6, MouseButtonId::Left, false},
                              {6, MouseButtonId::Right, false},
                              {12, MouseButtonId::Right, true}},
                             0,
                             12},
                      Choice{"TheMiddleButtonIsNoChoice",
                             {{3, MouseButtonId::Middle, true},
                              {4, MouseButtonId::Left, true},
                              {6, MouseButtonId::Middle, false},
                              {6, MouseButtonId::Left, false},
                              {9, MouseButtonId::Left, true}},
                             1,
                             9}),
    [](const auto& test) { return std::string(test.param.name); });

// The position is set first and lies inside both ranges, so setting the ranges has no reason to
// clamp it. Any change would come from SetUpMouse moving the pointer.
TEST(SetUpMouse, RangesAndRatioWithoutMovingThePointer) {
    pc::Pc machine;
    noughts::SetMousePosition(159, 100);
    noughts::SetUpMouse();
    EXPECT_EQ(noughts::ReadMouse().x, 159);
    EXPECT_EQ(noughts::ReadMouse().y, 100);
    EXPECT_EQ(machine.mouse.x.min, 2);
    EXPECT_EQ(machine.mouse.x.max, 299);
    EXPECT_EQ(machine.mouse.y.min, 0);
    EXPECT_EQ(machine.mouse.y.max, 180);
    // 15 mickeys move the pointer 8 pixels, the same in both directions, so 30 mickeys across or
    // down are 16 pixels.
    EXPECT_EQ(machine.mouse.x.mickeys_per_8_pixels, 15);
    EXPECT_EQ(machine.mouse.y.mickeys_per_8_pixels, 15);
}

}  // namespace
