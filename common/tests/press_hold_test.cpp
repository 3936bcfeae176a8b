// The hold of presses: what times the PC applies a user's events at.
#include "common/host/press_hold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/frame/frame.h"
#include "common/pc/pc.h"

namespace host {
namespace {

using pc::InputKind;
using pc::Micros;

// The length of a hold. The literal times in the cases lean on its size: 6000 and 9000 have to
// fall within a hold begun at 0 or 20, and 30'000 and 100'000 after one begun at 0.
constexpr Micros refresh = pc::refresh_period_us;

// Up takes the same make code as Down, without the break bit; the poll test below shows the break
// 0x81 coming out of a release given as 0x01.
pc::InputEvent Down(Micros t, std::uint8_t make = 0x01, bool extended = false) {
    return {.time_us = t, .kind = InputKind::KeyDown, .scancode = make, .extended = extended};
}
pc::InputEvent Up(Micros t, std::uint8_t make = 0x01, bool extended = false) {
    return {.time_us = t, .kind = InputKind::KeyUp, .scancode = make, .extended = extended};
}
pc::InputEvent Button(Micros t, bool down) {
    return {.time_us = t, .kind = InputKind::MouseButton, .pressed = down};
}
pc::InputEvent MouseTo(Micros t) {
    return {.time_us = t, .kind = InputKind::MouseTo, .x = 10, .y = 20};
}

// The events as posted: what each is, its control and its time.
std::string Text(const std::vector<pc::InputEvent>& events) {
    std::string text;
    for (const pc::InputEvent& e : events) {
        // The longest line, "release E0 FF @" with twenty digits and "; ", takes 37 characters and
        // the closing zero, so nothing is cut off.
        char line[48];
        const char* what = e.kind == InputKind::KeyDown       ? "down"
                           : e.kind == InputKind::KeyUp       ? "up"
                           : e.kind == InputKind::MouseButton ? (e.pressed ? "press" : "release")
                                                              : "to";
        std::snprintf(line, sizeof line, "%s %s%02X @%llu; ", what, e.extended ? "E0 " : "",
                      e.scancode, static_cast<unsigned long long>(e.time_us));
        text += line;
    }
    return text;
}

TEST(PressHold, AReleaseWaitsUntilItsPressHasLastedOneRefreshAndNoLonger) {
    struct Case {
        const char* what;
        std::vector<pc::InputEvent> in;
        std::vector<pc::InputEvent> out;
    };
    // A hold begun at t ends at t + refresh + 1. In the fourth case the first release moves from
    // 100 to refresh + 1; the press at 200 may not overtake it and moves there too, which starts a
    // new hold ending at 2 * (refresh + 1), where the release of 300 goes.
    const Case cases[] = {
        {"a tap of no length lasts a refresh, a poll at its end still sees it",
         {Down(1000), Up(1000)},
         {Down(1000), Up(1000 + refresh + 1)}},
        {"a release exactly a refresh later is put after the polls of that moment",
         {Down(0), Up(refresh)},
         {Down(0), Up(refresh + 1)}},
        {"a release after more than a refresh comes at its own time",
         {Down(0), Up(100'000)},
         {Down(0), Up(100'000)}},
        {"a press behind a held release waits for it, and is held in its turn",
         {Down(0), Up(100), Down(200), Up(300)},
         {Down(0), Up(refresh + 1), Down(refresh + 1), Up(2 * (refresh + 1))}},
        {"typematic repeats begin no new hold",
         {Down(0), Down(5000), Up(6000), Down(500'000), Down(533'333), Down(566'666), Up(570'000)},
         {Down(0), Down(5000), Up(refresh + 1), Down(500'000), Down(533'333), Down(566'666),
          Up(570'000)}},
        {"other keys are not held back",
         {Down(0), Up(10), Down(20, 0x1C), Up(9000, 0x1C)},
         {Down(0), Up(refresh + 1), Down(20, 0x1C), Up(20 + refresh + 1, 0x1C)}},
        {"a grey key is a key of its own",
         {Down(0, 0x48), Up(0, 0x48), Down(0, 0x48, true), Up(30'000, 0x48, true)},
         {Down(0, 0x48), Up(refresh + 1, 0x48), Down(0, 0x48, true), Up(30'000, 0x48, true)}},
        {"a release with no press before it is not held", {Up(50)}, {Up(50)}},
        {"buttons are held, moves are not",
         {MouseTo(0), Button(0, true), MouseTo(10), Button(10, false)},
         {MouseTo(0), Button(0, true), MouseTo(10), Button(refresh + 1, false)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<pc::InputEvent> posted;
        // A new hold for each case, so no key stays down from the case before.
        PressHold hold([&](const pc::InputEvent& e) { posted.push_back(e); });
        // No flush follows: each event must be posted by the time the last Add returns, in the
        // order added. Times may therefore run backwards, as where a release at refresh + 1 is
        // posted before another key's press at 20.
        for (const pc::InputEvent& e : c.in) hold.Add(e);
        EXPECT_EQ(Text(posted), Text(c.out));
    }
}

// A program that reads the keyboard port once a refresh, right at the retrace.
namespace probe {
std::vector<std::uint8_t> seen;
void Program() {
    // The loop has no exit of its own; the ProgramEnd thrown by the test's host link ends it.
    for (;;) {
        frame::WaitRetrace();
        seen.push_back(frame::ReadScancode());
    }
}
}  // namespace probe

// What the program sees of a tap of no length posted through the hold: the make at the
// poll of its own moment and at the poll a refresh later, then the break.
TEST(PressHold, APollAtTheEndOfTheHoldStillSeesThePress) {
    pc::Pc machine;
    frame::MaskKeyboardIrq();
    PressHold hold([&](const pc::InputEvent& e) { machine.Post(e); });
    hold.Add(Down(pc::RetraceStartUs(3)));
    // The hold moves this to one microsecond after retrace 4 starts. Without that microsecond it
    // would fall on the poll's own moment, and a poll sees an event of its own moment, as retrace
    // 3 shows with the press.
    hold.Add(Up(pc::RetraceStartUs(3)));
    probe::seen.clear();
    struct Stop final : pc::HostLink {
        void PictureTaken(std::uint64_t taken, const pc::Display&) override {
            // The sixth picture is late enough for the five polls that are compared below.
            if (taken == 6) throw pc::ProgramEnd{0};
        }
    } stop;
    machine.Attach(&stop);
    try {
        probe::Program();
    } catch (const pc::ProgramEnd&) {
    }
    // `stop` is declared after the machine and so destroyed before it; detaching keeps the machine
    // from holding a pointer to a dead object.
    machine.Attach(nullptr);
    ASSERT_GE(probe::seen.size(), 5u);
    EXPECT_EQ(probe::seen[0], 0x00) << "retrace 1";
    EXPECT_EQ(probe::seen[1], 0x00) << "retrace 2";
    EXPECT_EQ(probe::seen[2], 0x01) << "retrace 3: the press";
    EXPECT_EQ(probe::seen[3], 0x01) << "retrace 4: a refresh later, still down";
    // 0x81 is the make code 0x01 with the break bit 0x80.
    EXPECT_EQ(probe::seen[4], 0x81) << "retrace 5: let go";
}

}  // namespace
}  // namespace host
