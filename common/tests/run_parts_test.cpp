// The parts of a run, each alone: pacing with pause, step and speed; messages; the
// terminal's text; the end screen's times; the run's checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host/end_screen.h"
#include "common/host/messages.h"
#include "common/host/pacer.h"
#include "common/host/run_checks.h"
#include "common/host/terminal_text.h"
#include "common/pc/pc.h"

namespace host {
namespace {

using pc::Micros;

TEST(Pacer, SpeedsGoUpAndDownTheirStepsAndKeepTheClockWhereItIs) {
    Pacer pacer;
    // Start ties PC time 1000 to real time 50'000, so at normal speed PC time 11'000 falls 10'000
    // us later, at 60'000.
    pacer.Start(1000, 50'000);
    EXPECT_EQ(pacer.RealTimeOf(11'000), 60'000u);
    std::vector<std::string> said;
    // Each change of speed is made at PC time 11'000 and real time 60'000, the point the clock has
    // reached, so the rate turns about that point and the point itself does not move. The last
    // step up and the last step down repeat their text: past either end of the range the speed
    // stays as it is.
    for (int i = 0; i < 4; ++i) said.push_back(SpeedText(pacer.Faster(11'000, 60'000)));
    EXPECT_EQ(said, (std::vector<std::string>{"2x speed", "4x speed", "as fast as it computes",
                                              "as fast as it computes"}));
    said.clear();
    for (int i = 0; i < 6; ++i) said.push_back(SpeedText(pacer.Slower(11'000, 60'000)));
    EXPECT_EQ(said, (std::vector<std::string>{"4x speed", "2x speed", "1x speed", "1/2 speed",
                                              "1/4 speed", "1/4 speed"}));
    // A quarter of the speed: 4 us of real time for each of the PC's.
    EXPECT_EQ(pacer.RealTimeOf(12'000), 64'000u);
    // PcTimeAt has to be the inverse of RealTimeOf: 4000 us of real time past the last change make
    // 1000 us of the PC's.
    EXPECT_EQ(pacer.PcTimeAt(64'000), 12'000u);
}

TEST(Pacer, APauseStandsAndGoesOnWithoutCatchingUpAndAStepRunsOneRefresh) {
    Pacer pacer;
    pacer.Start(0, 1'000'000);
    pacer.SetPaused(true, 5000, 1'005'000);
    EXPECT_TRUE(pacer.Paused());
    // Ten seconds later it goes on from there: the lost time is not made up.
    pacer.SetPaused(false, 5000, 11'005'000);
    EXPECT_FALSE(pacer.Paused());
    // Resuming tied PC time 5000 to real time 11'005'000, so PC time 6000 is due 1000 us after
    // that.
    EXPECT_EQ(pacer.RealTimeOf(6000), 11'006'000u);
    EXPECT_FALSE(pacer.Step(3, 6000, 11'006'000)) << "only a paused clock steps";
    pacer.SetPaused(true, 6000, 11'006'000);
    // The step lets the clock run until refresh 3 is taken. Refresh 2 comes too early to end it;
    // refresh 3 puts the pause back.
    ASSERT_TRUE(pacer.Step(3, 6000, 11'010'000));
    EXPECT_FALSE(pacer.Paused());
    pacer.RefreshTaken(2);
    EXPECT_FALSE(pacer.Paused());
    pacer.RefreshTaken(3);
    EXPECT_TRUE(pacer.Paused()) << "the step ends at its refresh";
    // With the step used up, refresh 4 has nothing to end, and once the clock is let go refresh 5
    // must not stop it again.
    pacer.RefreshTaken(4);
    pacer.SetPaused(false, 50'000, 12'000'000);
    pacer.RefreshTaken(5);
    EXPECT_FALSE(pacer.Paused()) << "no step is left over";
}

TEST(Pacer, AClockFarBehindGivesUpWhatItLost) {
    Pacer pacer;
    pacer.Start(0, 0);
    // The limit itself is still allowed: exactly catch_up_limit_us behind, KeepUp returns false
    // and leaves the lag to be caught up. One microsecond more and it returns true, having moved
    // the clock so that PC time 0 is due at the present real time.
    EXPECT_FALSE(pacer.KeepUp(0, catch_up_limit_us));
    EXPECT_EQ(pacer.BehindUs(0, catch_up_limit_us), catch_up_limit_us);
    EXPECT_TRUE(pacer.KeepUp(0, catch_up_limit_us + 1));
    EXPECT_EQ(pacer.BehindUs(0, catch_up_limit_us + 1), 0u);
}

TEST(Messages, AMessageGoesAfterItsTimeAndANewOneTakesItsPlace) {
    Messages messages;
    EXPECT_FALSE(messages.ExpiresAt());
    messages.Say("paused", 1000);
    EXPECT_EQ(messages.Text(), "paused");
    EXPECT_EQ(messages.ExpiresAt(), 1000 + message_us);
    // Said at 1000, the message still has 1000 us left at message_us.
    EXPECT_FALSE(messages.Expire(message_us));
    messages.Say("going on", 500'000);
    EXPECT_FALSE(messages.Expire(1000 + message_us)) << "the newer message has its own time";
    // Expire returns true on the call that takes the message away. With no message left it returns
    // false, however late it is.
    EXPECT_TRUE(messages.Expire(500'000 + message_us));
    EXPECT_EQ(messages.Text(), "");
    EXPECT_FALSE(messages.Expire(10 * message_us));
}

TEST(TerminalText, LinesAreLaidOutInTheScreensEightyColumns) {
    struct Case {
        const char* what;
        std::vector<std::string> writes;
        std::string laid_out;
    };
    const std::string eighty(80, 'x');
    // The line break comes as soon as column 80 is filled, without waiting for another character.
    // In the last case 79 characters, less one for the backspace and with none added for the bell,
    // leave 78, so the two z reach 80 and the break follows them at once.
    const Case cases[] = {
        {"a full line goes on on the next", {eighty + "y"}, eighty + "\r\ny"},
        {"across writes", {std::string(79, 'x'), "xy"}, eighty + "\r\ny"},
        {"a line ended before the last column",
         {std::string(79, 'x') + "\r\ny"},
         std::string(79, 'x') + "\r\ny"},
        {"backspace and the bell",
         {std::string(79, 'x') + "\b\a" + "zz"},
         std::string(79, 'x') + "\b\a" + "zz\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One object lays out all the writes of a case because the column carries over between
        // calls: 79 characters in the first write leave room for one more in the second. A new
        // object for each case starts on an empty line.
        TerminalText terminal;
        std::string out;
        for (const std::string& w : c.writes) out += terminal.LayOut(w);
        EXPECT_EQ(out, c.laid_out);
    }
}

TEST(EndScreen, StandsAtItsRefreshBlinksAtTheCursorsPaceAndEndsWhenTheRunWould) {
    EndScreen open(100, std::nullopt);
    EXPECT_EQ(open.RefreshAt(pc::RetraceStartUs(90)), 100u) << "not before the program's end";
    // A moment 5 us into the retrace of refresh 105 still belongs to refresh 105.
    EXPECT_EQ(open.RefreshAt(pc::RetraceStartUs(105) + 5), 105u);
    EXPECT_EQ(open.NextChangeUs(pc::RetraceStartUs(105)), pc::RetraceStartUs(112));
    // Without an end time even ~Micros{0} does not end the screen. Done() does, and then Over
    // holds at time 0 too.
    EXPECT_FALSE(open.Over(~Micros{0}));
    open.Done();
    EXPECT_TRUE(open.Over(0));
    EndScreen until(100, pc::RetraceStartUs(110));
    // The blink would come at refresh 112, but the run's end at 110 is sooner and so is the next
    // change. The end counts as over: one microsecond before it the screen still stands.
    EXPECT_EQ(until.NextChangeUs(pc::RetraceStartUs(105)), pc::RetraceStartUs(110));
    EXPECT_FALSE(until.Over(pc::RetraceStartUs(110) - 1));
    EXPECT_TRUE(until.Over(pc::RetraceStartUs(110)));
}

// A run recorded, then its recording's checks held against runs that differ.
TEST(RunChecks, ARecordingsChecksFindWhereARunPartsFromIt) {
    pc::Pc machine;
    const pc::Display& display = machine.display;
    RunLog log;
    log.settings.program = "probe";
    log.record = true;
    RunChecks recorded(log);
    const std::vector<std::uint8_t> file{1, 2, 3};
    // While recording there is nothing to differ from, so no line comes back. B.GIF is given
    // without contents, which records it as missing, and a replay that finds it missing again
    // agrees.
    EXPECT_FALSE(recorded.FileRead("A.GIF", file, 1));
    EXPECT_FALSE(recorded.FileRead("B.GIF", std::nullopt, 1));
    recorded.Input({.time_us = 2000, .kind = pc::InputKind::KeyDown, .scancode = 0x1E});
    for (std::uint64_t k = 1; k <= 140; ++k) {
        machine.display.Begin(k);
        EXPECT_FALSE(recorded.Picture(k, display));
    }
    recorded.Output("hello");
    const EndCheck end = recorded.EndAt(pc::PictureTimeUs(140), 140, 0, nullptr);
    const Script script = ParseScript(recorded.Text(end, false));
    // The replays below use the script as parsed back from its text, so errors must stop the test
    // here. The message is built only on failure, so front() is not called on an empty list.
    ASSERT_TRUE(script.errors.empty()) << script.errors.front().message;
    EXPECT_EQ(script.checks.size(), 2u) << "a check every 70 refreshes";
    ASSERT_EQ(script.events.size(), 1u);

    RunLog replay_log;
    replay_log.settings.program = "probe";
    // The log keeps a pointer, so the script must outlive the checks made from this log.
    replay_log.replay = &script;
    {
        RunChecks same(replay_log);
        EXPECT_FALSE(same.FileRead("A.GIF", file, 1));
        EXPECT_FALSE(same.FileRead("B.GIF", std::nullopt, 1));
        for (std::uint64_t k = 1; k <= 140; ++k) EXPECT_FALSE(same.Picture(k, display));
        same.Output("hello");
        EXPECT_FALSE(same.End(same.EndAt(pc::PictureTimeUs(140), 140, 0, nullptr), nullptr));
        EXPECT_TRUE(same.CutShortBy(100)) << "a --frames the recording did not have";
        EXPECT_FALSE(same.CutShortBy(std::nullopt));
    }
    struct Case {
        const char* what;
        const char* says;
    };
    const Case cases[] = {
        {"another file", "the file A.GIF differs from the recording"},
        {"a file missing", "the file A.GIF is missing"},
        {"a file never read", "the program read C.GIF, which the recorded run did not read"},
        {"another output", "the output differs from the recording"},
        {"another status", "the exit status differs from the recording (1 instead of 0)"},
        {"another end", "the run ended at another moment than the recording (refresh 140)"},
    };
    // The three file cases take their line straight from FileRead, the other three from End. Those
    // three read no file, and the line must still name the difference the case is about. C.GIF is
    // given the bytes of A.GIF, so its name alone sets it apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunChecks other(replay_log);
        const std::string what = c.what;
        for (std::uint64_t k = 1; k <= 140; ++k) EXPECT_FALSE(other.Picture(k, display));
        std::optional<std::string> line;
        if (what == "another file") line = other.FileRead("A.GIF", std::vector<std::uint8_t>{9}, 5);
        if (what == "a file missing") line = other.FileRead("A.GIF", std::nullopt, 5);
        if (what == "a file never read") line = other.FileRead("C.GIF", file, 5);
        other.Output(what == "another output" ? "goodbye" : "hello");
        if (what == "another output")
            line = other.End(other.EndAt(pc::PictureTimeUs(140), 140, 0, nullptr), nullptr);
        if (what == "another status")
            line = other.End(other.EndAt(pc::PictureTimeUs(140), 140, 1, nullptr), nullptr);
        if (what == "another end")
            line = other.End(other.EndAt(pc::PictureTimeUs(150), 150, 0, nullptr), nullptr);
        ASSERT_TRUE(line.has_value());
        EXPECT_NE(line->find(c.says), std::string::npos) << *line;
        // Searching backwards from position 0 can match only at the start, so the line must begin
        // with these words.
        EXPECT_EQ(line->rfind("replay diverged between refresh ", 0), 0u) << *line;
    }
}

}  // namespace
}  // namespace host
