// The emulated PC: clock, interrupts, keyboard, timer, mouse, DOS and run time.
#include "common/pc/pc.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/frame/frame.h"
#include "common/pc/calls.h"
#include "common/runtime/run_time.h"
#include "common/tests/unmodelled_check.h"

namespace {

using pc::InputEvent;
using pc::InputKind;
using pc::Micros;

// Each test gets its own machine at time zero. The free functions in pc, frame and runtime take no
// machine argument, so the tests reach this one through them while it is the current machine.
class PcTest : public ::testing::Test {
protected:
    pc::Pc machine;

    // The time is absolute machine time in microseconds, not a delay. Posting moves no clock: the
    // event takes effect when a later wait or poll carries the machine to that time.
    void Key(Micros t, InputKind kind, std::uint8_t code, bool extended = false) {
        InputEvent e;
        e.time_us = t;
        e.kind = kind;
        e.scancode = code;
        e.extended = extended;
        machine.Post(e);
    }
};

// ---- time and waiting ----

TEST_F(PcTest, ComputingCostsNoTimeHeadless) {
    // The volatile sum keeps the compiler from removing the loop, so the million additions really
    // run. The clock must still read zero after them, and after a video memory write and a port
    // write too.
    volatile std::uint64_t sum = 0;
    for (int i = 0; i < 1000000; ++i) sum = sum + static_cast<std::uint64_t>(i);
    pc::VideoMemory()[0] = 1;
    pc::OutPort(0x3C8, 0);
    EXPECT_EQ(machine.Now(), 0u);
}

TEST_F(PcTest, PollingLoopRunsOnePassPerRefreshWhenNothingHappens) {
    for (std::uint8_t port_poll = 0; port_poll < 2; ++port_poll) {
        // Both ways of polling must keep the same pace, so one lambda covers them. The key test's
        // bool is turned into a byte to give both branches one type.
        auto poll = [&] {
            return port_poll ? frame::ReadScancode() : std::uint8_t{runtime::KeyPressed()};
        };
        poll();  // the first poll after a picture returns at once
        const std::uint64_t start = machine.PicturesTaken();
        int passes = 0;
        // Ten more pictures must cost exactly ten passes. A poll that returned without waiting
        // would push the count above ten, and one that slept through a picture would leave it
        // below.
        while (machine.PicturesTaken() < start + 10) {
            poll();
            ++passes;
        }
        EXPECT_EQ(passes, 10) << (port_poll ? "port 0x60" : "BIOS key test");
    }
}

TEST_F(PcTest, PollWakesAtInputBeforeTheNextPicture) {
    Key(5000, InputKind::KeyDown, 0x1E);
    // This first poll returns at once and uses up the free pass. The second one waits, and the key
    // at 5000 us ends that wait before the next picture is due.
    frame::ReadScancode();
    EXPECT_EQ(frame::ReadScancode(), 0x1E);
    EXPECT_EQ(machine.Now(), 5000u);
}

TEST_F(PcTest, RetraceWaitReturnsAtTheStartOfTheNextRetrace) {
    struct Case {
        Micros called_at;
        Micros returns_at;
    };
    // The rows share one clock and must stay in time order. Row four, for example, is called at
    // retrace 6 plus 64 us, just after row three has returned at the start of retrace 6. A retrace
    // lasts 64 us, so offset 63 is still inside it, and a call made inside a retrace waits for the
    // next one.
    const Case cases[] = {
        {0, pc::RetraceStartUs(1)},                           // power-on is inside retrace 0
        {pc::RetraceStartUs(3) + 10, pc::RetraceStartUs(4)},  // in the middle of a retrace
        {pc::RetraceStartUs(5) + 63, pc::RetraceStartUs(6)},  // its last microsecond
        {pc::RetraceStartUs(6) + 64, pc::RetraceStartUs(7)},  // just after it
        {pc::RetraceStartUs(7) + 9000, pc::RetraceStartUs(8)},
    };
    for (const Case& c : cases) {
        machine.WaitUntil(c.called_at);
        frame::WaitRetrace();
        EXPECT_EQ(machine.Now(), c.returns_at) << "called at " << c.called_at;
    }
}

TEST_F(PcTest, BackToBackRetraceWaitsAreOneRefreshApart) {
    frame::WaitRetrace();
    const Micros first = machine.Now();
    frame::WaitRetrace();
    EXPECT_EQ(machine.Now() - first, pc::refresh_period_us);
}

TEST_F(PcTest, PicturesAreTakenAtTheirMoments) {
    // The recorder notes the clock at the moment of the callback, so the test checks when each
    // picture is taken as well as its number.
    struct Recorder : pc::HostLink {
        std::vector<std::pair<std::uint64_t, Micros>> seen;
        void PictureTaken(std::uint64_t k, const pc::Display&) override {
            seen.emplace_back(k, pc::Pc::Current().Now());
        }
    } host;
    machine.Attach(&host);
    // The wait ends exactly at the third picture's moment, and that picture must be included.
    // Numbering starts at 1, so three entries are expected.
    machine.WaitUntil(pc::RetraceStartUs(3) + pc::picture_delay_us);
    // The recorder is a local of the test body and dies before the fixture's machine does.
    // Detaching it keeps the machine from holding a pointer to a dead object.
    machine.Attach(nullptr);
    // A fatal check is needed here because the loop below indexes three entries.
    ASSERT_EQ(host.seen.size(), 3u);
    for (std::uint64_t k = 1; k <= 3; ++k)
        EXPECT_EQ(host.seen[k - 1], std::make_pair(k, pc::PictureTimeUs(k)));
}

// ---- keyboard, PIC and BIOS ----

TEST_F(PcTest, PortLatchFollowsEscHeldAndReleased) {
    // With the keyboard interrupt masked, the program sees keys just by polling port 0x60, which
    // keeps the last byte sent until another replaces it.
    frame::MaskKeyboardIrq();
    Key(1000, InputKind::KeyDown, 0x01);
    Key(30000, InputKind::KeyDown, 0x01);  // typematic repeats
    Key(60000, InputKind::KeyDown, 0x01);
    Key(90000, InputKind::KeyUp, 0x01);
    std::vector<std::uint8_t> reads;
    while (machine.Now() < 120000) reads.push_back(frame::ReadScancode());
    // Runs of equal reads are folded into one entry, so the result doesn't depend on how many
    // polls fall into each phase. It leaves 0 before any key, 1 while Esc is held, and 0x81, the
    // same code with bit 7 set, after the release.
    std::vector<std::uint8_t> changes;
    for (std::uint8_t b : reads)
        if (changes.empty() || changes.back() != b) changes.push_back(b);
    EXPECT_EQ(changes, (std::vector<std::uint8_t>{0, 1, 0x81}));
    // Every poll while the key is held sees the exit key.
    EXPECT_GT(std::count(reads.begin(), reads.end(), 1), 4);
}

TEST_F(PcTest, PressAndReleaseBetweenTwoPollsShowOnlyTheRelease) {
    frame::MaskKeyboardIrq();
    // Both events carry the same time, so the order of posting decides which byte comes last. The
    // latch holds one byte, and the release overwrites the press before the poll.
    Key(2000, InputKind::KeyDown, 0x01);
    Key(2000, InputKind::KeyUp, 0x01);
    machine.WaitUntil(3000);
    EXPECT_EQ(frame::ReadScancode(), 0x81);
}

TEST_F(PcTest, KeyboardMaskIsSetOnceAndClearedWhateverItWasBefore) {
    // The keyboard is bit 1 of the mask. Masking turns 0xB8 into 0xBA, and a second call must
    // leave it there. Unmasking turns 0x03 into 0x01, so the timer's bit 0 stays as the program
    // had it.
    pc::OutPort(0x21, 0xB8);
    frame::MaskKeyboardIrq();
    frame::MaskKeyboardIrq();
    EXPECT_EQ(pc::InPort(0x21), 0xBA);
    pc::OutPort(0x21, 0x03);  // masked before the program started
    frame::UnmaskKeyboardIrq();
    EXPECT_EQ(pc::InPort(0x21), 0x01);
}

TEST_F(PcTest, BiosBuffersKeysButNotModifiersAlone) {
    Key(100, InputKind::KeyDown, 0x2A);  // left shift
    Key(200, InputKind::KeyUp, 0x2A);
    machine.WaitUntil(300);
    EXPECT_FALSE(runtime::KeyPressed());
    // Shift goes down again and is not released, so the A that follows is read as a capital. The
    // earlier press and release of shift put nothing in the buffer.
    Key(400, InputKind::KeyDown, 0x2A);
    Key(500, InputKind::KeyDown, 0x1E);        // shifted A
    Key(600, InputKind::KeyDown, 0x48, true);  // grey up
    machine.WaitUntil(700);
    EXPECT_TRUE(runtime::KeyPressed());
    EXPECT_TRUE(runtime::KeyPressed()) << "the key test leaves the key in the buffer";
    pc::Registers r;
    // Function 0 takes the oldest key out of the buffer, unlike the key test. AX holds the scan
    // code in the high byte and the character in the low byte: 0x1E41 is code 0x1E with 'A', and
    // 0x4800 is code 0x48 with no character.
    r.ax = 0x0000;
    pc::Interrupt(0x16, r);
    EXPECT_EQ(r.ax, 0x1E41);
    r.ax = 0x0000;
    pc::Interrupt(0x16, r);
    EXPECT_EQ(r.ax, 0x4800);
    EXPECT_FALSE(runtime::KeyPressed());
}

namespace handlers {
// The handlers are plain functions without captures, so what they record lives at namespace scope.
// It outlasts a single test, and each test that uses it resets it first.
std::vector<std::uint8_t> bytes;
int ticks = 0;
// Reading port 0x60 takes the byte from the latch. Writing 0x20 to port 0x20 then ends the
// interrupt, without which the controller would hold back the next one.
void Keyboard() {
    bytes.push_back(pc::InPort(0x60));
    pc::OutPort(0x20, 0x20);
}
void Timer() {
    ++ticks;
    pc::OutPort(0x20, 0x20);
}
// Leaves the timer interrupt in service, so later ticks have to wait until the test itself sends
// the end of interrupt.
void TimerWithoutEoi() {
    ++ticks;
}
}  // namespace handlers

TEST_F(PcTest, ProgramHandlersGetEveryByteThroughTheVectorTable) {
    handlers::bytes.clear();
    // The BIOS vector is saved so that it can be put back at the end, and so that the test can
    // show the table held a different address before the change.
    const pc::FarPointer bios = pc::InterruptVectorTable()[9];
    pc::DisableInterrupts();
    pc::InterruptVectorTable()[9] = pc::HandlerAddress(handlers::Keyboard);
    // An extended key sends two bytes, 0xE0 and then 0x48. With interrupts disabled the second
    // overwrites the first in the latch and one request is left waiting, so the handler later gets
    // a single 0x48. The release at 300 us is delivered in full as 0xE0, 0xC8.
    Key(100, InputKind::KeyDown, 0x48, true);
    machine.WaitUntil(200);
    EXPECT_TRUE(handlers::bytes.empty()) << "nothing is delivered while interrupts are disabled";
    pc::EnableInterrupts();
    Key(300, InputKind::KeyUp, 0x48, true);
    Key(400, InputKind::KeyDown, 0x48);
    machine.WaitUntil(500);
    // The byte that waited behind CLI is the latest one the latch held.
    EXPECT_EQ(handlers::bytes, (std::vector<std::uint8_t>{0x48, 0xE0, 0xC8, 0x48}));
    pc::InterruptVectorTable()[9] = bios;
    EXPECT_NE(bios, pc::HandlerAddress(handlers::Keyboard));
}

TEST_F(PcTest, TimerRunsAtTheProgrammedRate) {
    handlers::ticks = 0;
    pc::InterruptVectorTable()[8] = pc::HandlerAddress(handlers::Timer);
    machine.WaitUntil(1'000'000);
    EXPECT_EQ(handlers::ticks, 18) << "the BIOS rate is 18.2 per second";
    handlers::ticks = 0;
    // Control byte 0x36 selects channel 0 with the low byte of the divisor first. The two writes
    // give 0x04A9, which is 1193, and 1193182 / 1193 is about 1000 ticks a second. One tick of
    // slack allows for where the old period was cut off.
    pc::OutPort(0x43, 0x36);
    pc::OutPort(0x40, 0xA9);
    pc::OutPort(0x40, 0x04);
    machine.WaitUntil(2'000'000);
    EXPECT_NEAR(handlers::ticks, 1000, 1);
}

TEST_F(PcTest, TimerInterruptWaitsForEndOfInterrupt) {
    handlers::ticks = 0;
    pc::InterruptVectorTable()[8] = pc::HandlerAddress(handlers::TimerWithoutEoi);
    // About 18 timer periods pass here, yet the handler runs once because its interrupt is never
    // ended. The later requests merge into one, so the end of interrupt below brings the count to
    // 2 and not to 18, with no further waiting.
    machine.WaitUntil(1'000'000);
    EXPECT_EQ(handlers::ticks, 1);
    pc::OutPort(0x20, 0x20);
    EXPECT_EQ(handlers::ticks, 2) << "the request that waited comes at once";
}

TEST_F(PcTest, WaitForInterruptRunsToTheNextTick) {
    pc::WaitForInterrupt();
    EXPECT_EQ(machine.Now(), 54926u) << "65536 input clocks, rounded up to the microsecond";
    const std::uint32_t before = machine.bios.timer_ticks;
    // The BIOS handler is still installed in this test, so the tick that ends the wait has also
    // been added to the BIOS count by the time the call returns.
    pc::WaitForInterrupt();
    EXPECT_EQ(machine.bios.timer_ticks, before + 1);
}

TEST_F(PcTest, BiosTimeOfDayStartsAtTheConfiguredTime) {
    pc::PcConfig config;
    // The setting is in hundredths of a second, so noon is 4320000. The tick count is 43200 *
    // 1193182 / 65536 = 786521.3, kept as a whole number.
    config.time_of_day_cs = 12 * 3600 * 100;
    pc::Pc noon(config);
    EXPECT_EQ(noon.bios.timer_ticks, 786521u);  // 43200 s at 18.2065 ticks a second
}

// ---- mouse ----

TEST_F(PcTest, MouseMotionFollowsRatioAndRangesWithRemainderCarried) {
    pc::Registers r;
    // Functions 7 and 8 set the horizontal and vertical ranges, function 0Fh the mickeys per 8
    // pixels, function 4 the position, and function 3 reads the position back in CX and DX.
    r.ax = 0x07, r.cx = 2, r.dx = 299;
    pc::Interrupt(0x33, r);
    r.ax = 0x08, r.cx = 0, r.dx = 180;
    pc::Interrupt(0x33, r);
    r.ax = 0x0F, r.cx = 15, r.dx = 15;
    pc::Interrupt(0x33, r);
    r.ax = 0x04, r.cx = 100, r.dx = 100;
    pc::Interrupt(0x33, r);
    // 15 mickeys per 8 pixels: three moves of 5 mickeys make 8/3 pixels each.
    for (int i = 0; i < 3; ++i) machine.mouse.Motion(5, -5);
    r.ax = 0x03;
    pc::Interrupt(0x33, r);
    // Five mickeys are 2.67 pixels. Dropping the fraction each time would give 106 after three
    // moves, while carrying it gives the full 8 pixels: 108 to the right and 92 upwards.
    EXPECT_EQ(r.cx, 108);
    EXPECT_EQ(r.dx, 92);
    machine.mouse.Motion(10000, 10000);
    r.ax = 0x03;
    pc::Interrupt(0x33, r);
    EXPECT_EQ(r.cx, 299);
    EXPECT_EQ(r.dx, 180);
    machine.mouse.MoveTo(0, 0);
    r.ax = 0x03;
    pc::Interrupt(0x33, r);
    EXPECT_EQ(r.cx, 2);
    EXPECT_EQ(r.dx, 0);
}

// A move "to" a position is the motion that brings the pointer there at that moment:
// the ratio, the remainder carried from earlier motion and the ranges all apply, and
// a program that set the position itself is moved from where it put the pointer.
TEST(MouseDriver, AMoveToIsTheMotionThatBringsThePointerThere) {
    struct Case {
        const char* what;
        std::int32_t ratio, remainder, from, to;
        std::int32_t lands;
    };
    // The row with ratio 4 shows the limit of whole mickeys: from 10 to 15 is 5 pixels at 2 pixels
    // each, so 2 mickeys are sent and the pointer lands on 14. The last three rows cover a target
    // beyond either end of the range and one that needs no motion.
    const Case cases[] = {
        {"the game's 15 mickeys per 8 pixels, rightwards", 15, 0, 100, 159, 159},
        {"and leftwards", 15, 0, 159, 37, 37},
        {"with a remainder carried", 15, 11, 100, 101, 101},
        {"with a negative remainder", 15, -14, 100, 99, 99},
        {"the default 8 per 8 pixels", 8, 0, 280, 3, 3},
        {"16 per 8 pixels", 16, 7, 10, 200, 200},
        {"4 per 8: two pixels a mickey, an odd target lands beside it", 4, 0, 10, 15, 14},
        {"past the range's end, to its end", 15, 0, 100, 400, 299},
        {"before its start, to its start", 15, 0, 100, 0, 2},
        {"where it is: no motion", 15, 5, 50, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fields are the position, the lowest and highest position, the ratio and the
        // remainder. The range 2 to 299 is why a target of 400 lands on 299 and a target of 0 on
        // 2.
        pc::MouseAxis axis{c.from, 2, 299, c.ratio, c.remainder};
        // The target is first turned into mickeys and then applied as ordinary motion, so a move
        // to a position obeys the same ratio, remainder and range as a real mouse.
        const std::int32_t mickeys = axis.MickeysTo(c.to);
        axis.Move(mickeys);
        EXPECT_EQ(axis.position, c.lands);
        // A remainder as large as the ratio would be a whole pixel that the move had failed to
        // apply.
        EXPECT_LT(std::abs(axis.remainder), c.ratio);
    }
    pc::Pc machine;
    pc::Registers r;
    r.ax = 0x0F, r.cx = 15, r.dx = 15;
    pc::Interrupt(0x33, r);
    // This motion changes the position and leaves a fraction behind before the program sets its
    // own position. The move to 159, 100 must then start from 20, 30 and not from where the motion
    // had ended.
    machine.mouse.Motion(7, 3);
    r.ax = 0x04, r.cx = 20, r.dx = 30;  // the program puts the pointer somewhere
    pc::Interrupt(0x33, r);
    machine.mouse.MoveTo(159, 100);
    r.ax = 0x03;
    pc::Interrupt(0x33, r);
    EXPECT_EQ(r.cx, 159);
    EXPECT_EQ(r.dx, 100);
}

TEST_F(PcTest, MouseButtonsAndPressData) {
    InputEvent e;
    e.kind = InputKind::MouseButton;
    e.button = pc::MouseButtonId::Right;
    e.pressed = true;
    e.time_us = 100;
    machine.Post(e);
    machine.WaitUntil(200);
    pc::Registers r;
    r.ax = 0x03;
    pc::Interrupt(0x33, r);
    // Button states are bits, with left as bit 0 and right as bit 1, so the right button alone
    // reads as 2.
    EXPECT_EQ(r.bx, 2);
    r.ax = 0x05;
    // On entry BX picks the button, 0 being the left one. On return it holds that button's press
    // count, while AX holds the state of all buttons.
    r.bx = 0;
    pc::Interrupt(0x33, r);
    EXPECT_EQ(r.ax & 0xFF, 2) << "AX reports every button, whichever is asked for";
    EXPECT_EQ(r.bx, 0) << "the left button was never pressed";
}

// ---- DOS ----

class MemoryFolder : public pc::FileSource {
public:
    std::map<std::string, std::vector<std::uint8_t>> files;
    // The names are compared without regard to case, and the caller gets a copy of the bytes. The
    // view is copied into a string first because strcasecmp needs a terminating zero. An empty
    // result means there is no such file.
    std::optional<std::vector<std::uint8_t>> Load(std::string_view name) override {
        for (auto& [n, data] : files)
            if (strcasecmp(n.c_str(), std::string(name).c_str()) == 0) return data;
        return std::nullopt;
    }
    std::string Label() const override { return "memory"; }
};

TEST_F(PcTest, DosFilesOpenByNameWithoutRegardToCase) {
    MemoryFolder folder;
    folder.files["Pic.Gif"] = {1, 2, 3, 4, 5};
    machine.AttachFiles(&folder);
    struct Case {
        const char* name;
        bool found;
    };
    // The rows with a folder or a drive must fail although the bare name after it exists in the
    // folder. This shows that the path is not simply stripped off.
    const Case cases[] = {{"PIC.GIF", true},       {"pic.gif", true},    {"..\\PIC.GIF", false},
                          {"../Pic.Gif", false},   {"C:PIC.GIF", false}, {"..", false},
                          {"SUB\\PIC.GIF", false}, {"", false},          {"OTHER.GIF", false}};
    for (const Case& c : cases) {
        pc::Registers r;
        r.ax = 0x3D00;
        r.ds_dx = const_cast<char*>(c.name);
        pc::Interrupt(0x21, r);
        EXPECT_EQ(!r.carry, c.found) << c.name;
        if (r.carry) {
            EXPECT_EQ(r.ax, 2) << "file not found";
        } else {
            // Each handle that was opened is closed again, so the open count at the end also shows
            // that the failed opens left no handle behind.
            pc::Registers close;
            close.ax = 0x3E00;
            close.bx = r.ax;
            pc::Interrupt(0x21, close);
        }
    }
    EXPECT_EQ(machine.files.OpenCount(), 0);
}

TEST_F(PcTest, DosReadSeekAndDiskTime) {
    MemoryFolder folder;
    folder.files["A.BIN"] = {10, 11, 12, 13, 14, 15};
    machine.AttachFiles(&folder);
    char name[] = "A.BIN";
    pc::Registers r;
    r.ax = 0x3D00;
    r.ds_dx = name;
    pc::Interrupt(0x21, r);
    ASSERT_FALSE(r.carry);
    const std::uint16_t handle = r.ax;
    EXPECT_EQ(machine.Now(), pc::disk_call_us);

    r = {};
    // Function 42h with AL 0 seeks from the start of the file, with the offset in CX:DX. Offset 2
    // of the six bytes leaves 12, 13, 14 and 15 to read.
    r.ax = 0x4200, r.bx = handle, r.cx = 0, r.dx = 2;
    pc::Interrupt(0x21, r);
    std::uint8_t buffer[8] = {};
    // The clock is noted after the seek, so the difference holds the cost of the read alone. It is
    // charged for the 4 bytes delivered, not for the 8 asked for.
    const Micros before = machine.Now();
    r = {};
    r.ax = 0x3F00, r.bx = handle, r.cx = 8, r.ds_dx = buffer;
    pc::Interrupt(0x21, r);
    EXPECT_EQ(r.ax, 4) << "a read past the end gives what is left";
    EXPECT_EQ(buffer[0], 12);
    EXPECT_EQ(buffer[3], 15);
    EXPECT_EQ(machine.Now() - before, pc::disk_call_us + 4 * pc::disk_byte_us);
    r = {};
    // The position is now at the end of the file, where a read gives zero bytes.
    r.ax = 0x3F00, r.bx = handle, r.cx = 8, r.ds_dx = buffer;
    pc::Interrupt(0x21, r);
    EXPECT_EQ(r.ax, 0);
    r = {};
    r.ax = 0x3E00, r.bx = handle;
    pc::Interrupt(0x21, r);
    EXPECT_FALSE(r.carry);
    r = {};
    r.ax = 0x3E00, r.bx = handle;
    pc::Interrupt(0x21, r);
    EXPECT_TRUE(r.carry) << "a closed handle is invalid";
}

TEST(PcDiskSpeed, InstantDiskTakesNoTime) {
    pc::PcConfig config;
    config.disk_time = false;
    pc::Pc machine(config);
    pc::Registers r;
    r.ax = 0x3D00;
    char name[] = "X";
    r.ds_dx = name;
    // Whether the open succeeds doesn't matter here. The check is that the clock stays at zero,
    // where the open in the test above costs disk_call_us.
    pc::Interrupt(0x21, r);
    EXPECT_EQ(machine.Now(), 0u);
}

TEST(PcDosMemory, BlocksComeFromTheConfiguredFreeMemory) {
    struct Case {
        std::uint32_t free_bytes;
        bool granted;
    };
    for (const Case c :
         {Case{65536, true}, Case{65535, false}, Case{1000, false}, Case{409600, true}}) {
        pc::PcConfig config;
        config.dos_memory_bytes = c.free_bytes;
        pc::Pc machine(config);
        pc::Registers r;
        // The size is in paragraphs of 16 bytes, so 4096 of them are 65536 bytes. One byte less of
        // free memory must refuse the request: AX is then 8, and BX gives the largest size to be
        // had, 65535 / 16 = 4095 paragraphs.
        r.ax = 0x4800, r.bx = 4096;
        pc::Interrupt(0x21, r);
        EXPECT_EQ(!r.carry, c.granted) << c.free_bytes;
        if (r.carry) {
            EXPECT_EQ(r.ax, 8);
            EXPECT_EQ(r.bx, c.free_bytes / 16);
            continue;
        }
        std::uint8_t* block = pc::SegmentPointer(r.ax);
        ASSERT_NE(block, nullptr);
        block[65535] = 7;  // the whole block is there
        const std::uint16_t segment = r.ax;
        r = {};
        r.ax = 0x4900, r.es = segment;
        pc::Interrupt(0x21, r);
        EXPECT_FALSE(r.carry);
        // The registers are cleared before the second free, so its carry flag can't be left over
        // from an earlier call.
        r = {};
        r.ax = 0x4900, r.es = segment;
        pc::Interrupt(0x21, r);
        EXPECT_TRUE(r.carry) << "a block is freed once";
    }
}

TEST_F(PcTest, PrintStringGoesToTheTextScreenAtTheCursor) {
    char text[] = "AB\r\nC$D";
    pc::Registers r;
    r.ax = 0x0900;
    r.ds_dx = text;
    pc::Interrupt(0x21, r);
    // Each cell is a character byte followed by an attribute byte, so a row of 80 columns takes
    // 160 bytes. 'B' in column 1 is at 2, and 'C' at the start of row 1 is at 160.
    EXPECT_EQ(machine.vga.text.cells[0], 'A');
    EXPECT_EQ(machine.vga.text.cells[2], 'B');
    EXPECT_EQ(machine.vga.text.cells[160], 'C');
    EXPECT_EQ(machine.vga.text.cells[162], ' ') << "'$' ends the text";
    EXPECT_EQ(machine.vga.text.cursor_row, 1);
    EXPECT_EQ(machine.vga.text.cursor_column, 1);
}

TEST_F(PcTest, EndProgramLeavesWithItsStatus) {
    pc::Registers r;
    // AH is function 4Ch and AL the exit status, here 7. The call leaves by throwing ProgramEnd,
    // so reaching the line after it is a failure.
    r.ax = 0x4C07;
    try {
        pc::Interrupt(0x21, r);
        FAIL() << "DOS function 4Ch returned";
    } catch (const pc::ProgramEnd& end) {
        EXPECT_EQ(end.status, 7);
    }
}

// ---- video ----

// What the display showed at each refresh: its mode and one byte of what it reads.
struct ModeWatch : pc::HostLink {
    struct Shown {
        pc::VideoMode mode;
        std::uint8_t byte;  // pixel 100, or the first character of the text
    };
    // The key is the refresh number, so the test can ask what one particular refresh showed and
    // whether it was recorded at all.
    std::map<std::uint64_t, Shown> shown;
    void PictureTaken(std::uint64_t refresh, const pc::Display&) override {
        const pc::Vga& vga = pc::Pc::Current().vga;
        shown[refresh] = {vga.mode, vga.mode == pc::VideoMode::Graphics320x200 ? vga.memory[100]
                                                                               : vga.text.cells[0]};
    }
};

// A mode set takes the BIOS's time, with the timer's interrupts taken meanwhile; the
// display shows the old mode until the new one is ready, cleared, even when it is the
// same mode again.
TEST_F(PcTest, AModeSetTakesItsTimeAndTheDisplayShowsTheOldModeMeanwhile) {
    ModeWatch watch;
    machine.Attach(&watch);
    pc::OutPort(0x43, 0x36);  // the timer at 1000 Hz
    pc::OutPort(0x40, 0xA9);
    pc::OutPort(0x40, 0x04);
    frame::SetVideoMode(0x13);
    EXPECT_EQ(machine.Now(), pc::mode_set_us);
    struct Case {
        std::uint8_t to;
        pc::VideoMode before, after;
        std::uint8_t shown_before;
    };
    // The rows form a chain: the mode before each row is the one the previous row set, and the
    // first row relies on the mode set above. Changing their order would break the expected
    // values.
    for (const Case& c :
         {Case{0x13, pc::VideoMode::Graphics320x200, pc::VideoMode::Graphics320x200, 9},
          Case{0x03, pc::VideoMode::Graphics320x200, pc::VideoMode::Text80x25, 9},
          Case{0x13, pc::VideoMode::Text80x25, pc::VideoMode::Graphics320x200, 'T'}}) {
        SCOPED_TRACE(static_cast<int>(c.to));
        // Both memories are marked because the display may be reading either one. The old mark
        // must still be shown during the mode set, and afterwards 0 or a space must have replaced
        // it.
        pc::VideoMemory()[100] = 9;
        machine.vga.text.cells[0] = 'T';
        frame::WaitRetrace();
        // The clock stands at the start of a retrace here, so dividing by the refresh period gives
        // that retrace's number. Its picture is taken while the mode set below is still running.
        const std::uint64_t refresh = machine.Now() / pc::refresh_period_us;
        const std::uint32_t ticks = machine.bios.timer_ticks;
        frame::SetVideoMode(c.to);
        EXPECT_EQ(machine.Now(), pc::RetraceStartUs(refresh) + pc::mode_set_us);
        // At about 1000 ticks a second the count should grow by the length of the mode set in
        // milliseconds. This shows that timer interrupts go on being served inside the BIOS call.
        EXPECT_NEAR(static_cast<double>(machine.bios.timer_ticks - ticks),
                    static_cast<double>(pc::mode_set_us) / 1000.0, 1.0);
        machine.WaitUntil(pc::PictureTimeUs(refresh + 1));
        // This must come before the lookups below, because indexing a map with an absent key would
        // insert an empty entry and hide a missed picture.
        ASSERT_EQ(watch.shown.count(refresh), 1u);
        EXPECT_EQ(watch.shown[refresh].mode, c.before);
        EXPECT_EQ(watch.shown[refresh].byte, c.shown_before);
        EXPECT_EQ(watch.shown[refresh + 1].mode, c.after);
        EXPECT_EQ(watch.shown[refresh + 1].byte, c.after == pc::VideoMode::Text80x25 ? ' ' : 0);
    }
    machine.Attach(nullptr);
}

TEST_F(PcTest, DacIndexMovesOnAfterEveryThirdByte) {
    // Each colour takes three bytes, so index 5 starts at 15. Bytes 1 to 3 fill 15 to 17 and move
    // the index to 6. The fourth byte goes to 18, and the index stays at 6 because that colour is
    // not yet complete.
    pc::OutPort(0x3C8, 5);
    for (int v : {1, 2, 3, 4}) pc::OutPort(0x3C9, static_cast<std::uint8_t>(v));
    EXPECT_EQ(machine.vga.dac.colours[15], 1);
    EXPECT_EQ(machine.vga.dac.colours[17], 3);
    EXPECT_EQ(machine.vga.dac.colours[18], 4);
    EXPECT_EQ(machine.vga.dac.write_index, 6);
}

// ---- run time ----

TEST_F(PcTest, HeapAllocationFailureEndsWith203) {
    pc::PcConfig config;
    config.heap_bytes = 100000;
    // This machine is created after the fixture's and becomes the one GetMem works on. Its heap of
    // 100000 bytes holds one block of 64000 but not two.
    pc::Pc small(config);
    void* first = runtime::GetMem(64000);
    EXPECT_NE(first, nullptr);
    try {
        runtime::GetMem(64000);
        FAIL() << "the second block does not fit";
    } catch (const pc::ProgramEnd& end) {
        EXPECT_EQ(end.status, 203);
    }
    runtime::FreeMem(first);
    auto* again = static_cast<std::uint8_t*>(runtime::GetMem(64000));
    ASSERT_NE(again, nullptr) << "a freed block can be had again";
    // Fresh heap memory holds a pattern, not zero, as a real heap holds old data.
    EXPECT_EQ(std::count(again, again + 64000, 0xA5), 64000);
}

TEST(PcRandom, SameTimeOfDayGivesTheSameDraws) {
    // Every call builds a new machine, so nothing but the configured time of day can make two runs
    // alike or different. The two times compared below are 100 seconds apart.
    auto draws = [](std::uint32_t time_cs) {
        pc::PcConfig config;
        config.time_of_day_cs = time_cs;
        pc::Pc machine(config);
        runtime::Randomize();
        std::vector<std::uint16_t> v;
        for (int i = 0; i < 8; ++i) v.push_back(runtime::RandomInt(1000));
        return v;
    };
    EXPECT_EQ(draws(4500000), draws(4500000));
    EXPECT_NE(draws(4500000), draws(4510000));
}

TEST_F(PcTest, RandomIntIsUniformOverItsRange) {
    runtime::Randomize();
    for (std::uint16_t bound :
         {std::uint16_t{1}, std::uint16_t{3}, std::uint16_t{255}, std::uint16_t{40000}}) {
        constexpr int draws = 60000;
        std::vector<int> buckets(4, 0);
        for (int i = 0; i < draws; ++i) {
            std::uint16_t v = runtime::RandomInt(bound);
            ASSERT_LT(v, bound);
            // This maps a draw to its quarter of the range: for bound 40000, 39999 * 4 / 40000 is
            // 3. The cast widens the draw before it is multiplied.
            ++buckets[static_cast<std::size_t>(v) * 4 / bound];
        }
        // Bounds below 4 have too few values to fill four quarters, so for them the range check
        // above is the whole test. Bound 255 doesn't divide evenly either, but its last quarter
        // expects about 14824 draws, well within the tolerance.
        if (bound < 4) continue;
        // Each quarter holds 15000 +- 6 standard deviations (about 106).
        for (int b : buckets) EXPECT_NEAR(b, draws / 4, 640) << "bound " << bound;
    }
}

// RandomInt takes a short way for the powers of two; it must give the plain routine's
// draws, and leave its generator where the plain routine leaves it, for every bound.
TEST(PcRandom, RandomIntDrawsWhatThePlainRoutineDrawsForEveryBound) {
    pc::Pc machine;
    std::uint64_t& state = machine.program.random_state;
    // The counter is wider than the bound, because a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would not end. Bound 0 is included.
    for (std::uint32_t bound = 0; bound <= 0xFFFF; ++bound) {
        // Each bound gets a different seed. Adding one keeps the seed for bound 0 from being zero.
        const std::uint64_t seed = 0x9E3779B97F4A7C15ull * (bound + 1);
        const auto b = static_cast<std::uint16_t>(bound);
        std::uint16_t fast[4], plain[4];
        state = seed;
        for (std::uint16_t& v : fast) v = runtime::RandomInt(b);
        const std::uint64_t fast_state = state;
        // The generator is rewound so that both routines start from the same state. Comparing the
        // final states as well catches a routine that returns equal draws but advances the
        // generator differently.
        state = seed;
        for (std::uint16_t& v : plain) v = runtime::RandomIntPlain(b);
        ASSERT_TRUE(std::equal(fast, fast + 4, plain)) << "bound " << bound;
        ASSERT_EQ(fast_state, state) << "bound " << bound;
    }
}

TEST(PcRandom, AMillionMixedDrawsAreThePlainRoutines) {
    // The bounds the programs use, the powers of two, their neighbours and any others.
    std::mt19937 pick(25);
    std::vector<std::uint16_t> bounds = {1, 2, 3, 16, 64, 80, 128, 255, 256, 0x8000, 0xFFFF};
    for (int i = 0; i < 1000000 - static_cast<int>(bounds.size()); ++i) {
        const int kind = static_cast<int>(pick() % 3);
        const auto power = static_cast<std::uint16_t>(1u << (pick() % 16));
        // A third of these are powers of two, a third lie within one of a power, and the rest are
        // any 16-bit value. A power of 1 less one gives bound 0, so that bound can turn up here
        // too.
        bounds.push_back(kind == 0   ? power
                         : kind == 1 ? static_cast<std::uint16_t>(power + (pick() % 3) - 1)
                                     : static_cast<std::uint16_t>(pick()));
    }
    // Each routine runs on a new machine with the same starting state over the whole list. The
    // state carries over from one bound to the next, so a single wrong step would also show in the
    // draws after it.
    auto draws = [&](std::uint16_t (*random_int)(std::uint16_t)) {
        pc::Pc machine;
        machine.program.random_state = 12345;
        std::vector<std::uint16_t> v;
        v.reserve(bounds.size());
        for (std::uint16_t b : bounds) v.push_back(random_int(b));
        return std::make_pair(v, machine.program.random_state);
    };
    const auto fast = draws(&runtime::RandomInt);
    const auto plain = draws(&runtime::RandomIntPlain);
    ASSERT_EQ(fast.first.size(), plain.first.size());
    for (std::size_t i = 0; i < bounds.size(); ++i)
        ASSERT_EQ(fast.first[i], plain.first[i]) << "draw " << i << ", bound " << bounds[i];
    EXPECT_EQ(fast.second, plain.second);
}

TEST_F(PcTest, ForcedDrawsComeFirstAndAreCounted) {
    machine.program.forced_draws = {7, 0};
    EXPECT_EQ(runtime::RandomInt(255), 7);
    EXPECT_EQ(runtime::RandomInt(255), 0);
    EXPECT_LT(runtime::RandomInt(255), 255);
    // The count covers the two forced draws as well as the one that came from the generator once
    // the list was used up.
    EXPECT_EQ(machine.program.random_draws, 3u);
}

// ---- what the PC does not model ----

TEST_F(PcTest, WhatThePcDoesNotModelIsReportedOnceAndFailsTheCheck) {
    struct Errors : pc::HostLink {
        std::string text;
        void StandardError(std::string_view bytes) override { text += bytes; }
    } errors;
    machine.Attach(&errors);
    auto service = [](std::uint8_t number, std::uint16_t ax) {
        pc::Registers r;
        r.ax = ax;
        pc::Interrupt(number, r);
    };
    struct Case {
        std::function<void()> provoke;
        const char* line;
    };
    // A row gives an action and the exact line it must print. For word writes to an index port the
    // low byte is the index, so 0x0305 names index 0x05 and 0x200C names index 0x0C.
    const Case cases[] = {
        {[] { pc::InPort(0x3CE); }, "pc: port 0x3CE read is not modelled\n"},
        {[] { pc::OutPort(0x3C0, 0x10); }, "pc: port 0x3C0 write is not modelled\n"},
        {[] { pc::OutPort(0x60, 0xED); }, "pc: port 0x060 write is not modelled\n"},
        {[] { pc::InPort(0x40); }, "pc: port 0x040 read is not modelled\n"},
        {[] { pc::OutPortWord(0x3C4, 0x0305); }, "pc: port 0x3C4 index 0x05 is not modelled\n"},
        {[] { pc::OutPortWord(0x3D4, 0x200C); }, "pc: port 0x3D4 index 0x0C is not modelled\n"},
        {[] { pc::OutPort(0x43, 0x34); },
         "pc: 8254 control byte 0x34 (channel 0, mode 2) is not modelled\n"},
        {[] { pc::OutPort(0x20, 0x0B); }, "pc: 8259 command 0x0B is not modelled\n"},
        {[&] { service(0x10, 0x0012); }, "pc: video mode 0x12 is not modelled\n"},
        {[&] { service(0x10, 0x0B00); }, "pc: int 10h function 0Bh is not modelled\n"},
        {[&] { service(0x21, 0x3000); }, "pc: int 21h function 30h is not modelled\n"},
        {[&] { service(0x33, 0x0000); }, "pc: int 33h function 00h is not modelled\n"},
        {[&] { service(0x13, 0x0000); }, "pc: int 13h is not modelled\n"},
    };
    for (const Case& c : cases) {
        errors.text.clear();
        // The counter runs for the whole process and other tests may have raised it, so just the
        // difference is compared.
        const std::uint64_t before = pc::Unmodelled::ReportsInProcess();
        c.provoke();
        c.provoke();
        EXPECT_EQ(errors.text, c.line) << "once, however often";
        EXPECT_EQ(pc::Unmodelled::ReportsInProcess(), before + 1) << c.line;
        // The shared check is expected to fail here. The macro catches that failure and passes if
        // its text contains the given words, so this test itself stays green.
        EXPECT_NONFATAL_FAILURE(testing_support::CheckUnmodelledReports(), "does not model");
    }
    machine.Attach(nullptr);
}

TEST_F(PcTest, WhatTheProgramsUseIsModelled) {
    // The register settings of mode 0x13, the unchained mode, the DAC, the PIC, the
    // timer rates of the demo and the BIOS, and the services the programs call.
    const std::uint64_t before = pc::Unmodelled::ReportsInProcess();
    frame::SetVideoMode(0x13);
    // The index is written first and then the data port is read, changed and written back, so the
    // other bits keep their values. Sequencer register 4 loses bit 3 and gains bit 2, which turns
    // off the chaining of the four planes.
    pc::OutPort(0x3C4, 0x04);
    pc::OutPort(0x3C5, static_cast<std::uint8_t>((pc::InPort(0x3C5) & ~0x08) | 0x04));
    pc::OutPort(0x3D4, 0x14);
    // Clearing bit 6 of register 0x14 and setting bit 6 of register 0x17 switches the display from
    // doubleword to byte addressing, to match the unchained planes.
    pc::OutPort(0x3D5, static_cast<std::uint8_t>(pc::InPort(0x3D5) & ~0x40));
    pc::OutPort(0x3D4, 0x17);
    pc::OutPort(0x3D5, static_cast<std::uint8_t>(pc::InPort(0x3D5) | 0x40));
    pc::OutPortWord(0x3C4, 0x0F02);
    frame::UploadPalette({});
    frame::MaskKeyboardIrq();
    frame::UnmaskKeyboardIrq();
    // Divisor 1193 gives about 1000 ticks a second. Divisor 0 stands for 65536, which is the BIOS
    // rate of 18.2.
    for (std::uint16_t divisor : {std::uint16_t{1193}, std::uint16_t{0}}) {
        pc::OutPort(0x43, 0x36);
        pc::OutPort(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
        pc::OutPort(0x40, static_cast<std::uint8_t>(divisor >> 8));
    }
    pc::OutPort(0x20, 0x20);
    frame::ReadScancode();
    frame::WaitRetrace();
    runtime::KeyPressed();
    runtime::Randomize();
    pc::Registers r;
    for (int f : {0x03, 0x04, 0x05, 0x07, 0x08, 0x0F}) {
        // The registers are set afresh for each function because the previous call may have
        // changed them. The value 8 gives function 0Fh a ratio that is not zero.
        r = {};
        r.ax = static_cast<std::uint16_t>(f);
        r.cx = 8;
        r.dx = 8;
        pc::Interrupt(0x33, r);
    }
    frame::SetVideoMode(0x03);
    EXPECT_EQ(pc::Unmodelled::ReportsInProcess(), before);
}

}  // namespace
