// Runs made again in process: a re-made refresh is the straight run's picture of it,
// wherever it falls (a picture loading, the game's fade, a demo's start and end); a
// file changed since the run read it stops the re-made run, naming the file; and runs
// of one program on two threads side by side are each the run they are alone.
#include "common/host/travel/remade_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include "common/host/run_hash.h"
#include "common/host/travel/tests/travel_fixture.h"

namespace plasma {
void Program();
}  // namespace plasma
namespace fire {
void Program();
}  // namespace fire
namespace spin {
void Program();
}  // namespace spin
namespace noughts {
void Program();
}  // namespace noughts

namespace {

using host::travel::RemadeEnd;
using host::travel::RemakeRange;
using travel_testing::Straight;
using travel_testing::StraightRun;

struct Program {
    const char* name;
    std::string binary;
    host::travel::ProgramEntry entry;
    // A run of it, and another one that differs from it.
    const char* script;
    const char* other_script;
};

const std::string pictures = MODE13_SOURCE_DIR "/noughts/pictures";

const char* const noughts_game =
    "@40 mouse down right\n@42 mouse up right\n@120 mouse to 159 100\n@122 mouse down left\n"
    "@125 mouse up left\n@160 mouse move -200 -150\n@170 mouse down left\n@172 mouse up left\n"
    "@300 key down Esc\n@305 key up Esc\n";

const Program programs[] = {
#if MODE13_TEST_SPIN_HELP_SCREEN
    {"spin", MODE13_BINARY_DIR "/spin/spin", spin::Program,
     "@30 key tap Enter\n@45 key down Insert\n@80 key up Insert\n@150 key down GreyUp\n"
     "@190 key up GreyUp\n@200 key down Z\n@230 key up Z\n@260 key tap Esc\n",
     "@50 key tap Enter\n@60 key down F3\n@90 key up F3\n@100 key down Home\n@160 key up Home\n"
     "@240 key tap Esc\n"},
#else
    {"plasma", MODE13_BINARY_DIR "/plasma/plasma", plasma::Program, "@160 key tap Enter\n",
     "@90 key tap Space\n"},
    {"fire", MODE13_BINARY_DIR "/fire/fire", fire::Program, "@100 key down Esc\n@101 key up Esc\n",
     "@20 key tap A\n@140 key down Esc\n@141 key up Esc\n"},
    {"spinauto", MODE13_BINARY_DIR "/spin/spinauto", spin::Program,
     "@80 key down X\n@120 key up X\n@150 key tap Esc\n",
     "@30 key down GreyLeft\n@70 key up GreyLeft\n@90 key down Delete\n@95 key up Delete\n"
     "@180 key tap Esc\n"},
    {"noughts", MODE13_BINARY_DIR "/noughts/noughts", noughts::Program, noughts_game,
     "@30 mouse down left\n@33 mouse up left\n@100 mouse to 60 40\n@101 mouse down left\n"
     "@103 mouse up left\n@150 mouse to 250 150\n@151 mouse down left\n@153 mouse up left\n"
     "@260 key tap Esc\n"},
#endif
};

StraightRun StraightOf(const Program& p, const std::string& script, const std::string& tag) {
    const bool game = std::string(p.name) == "noughts";
    return Straight(p.binary, p.name, std::string("remade_") + p.name + tag, script,
                    game ? pictures : ".");
}

// Refresh `n` made again from power-on, alone.
pc::Picture Remade(const Program& p, const StraightRun& straight, std::uint64_t n) {
    pc::Picture picture;
    int pictures_made = 0;
    const RemadeEnd end =
        RemakeRange(straight.run, p.entry, n, n, [&](std::uint64_t, const pc::Picture& made) {
            picture = made;
            ++pictures_made;
        });
    // The last picture of a program that leaves text on the screen is its end screen.
    const bool end_screen = end.kind == RemadeEnd::Kind::Ended && end.refreshes + 1 == n;
    EXPECT_TRUE(end.kind == RemadeEnd::Kind::Stopped || end_screen)
        << p.name << " at " << n << ": " << end.error;
    EXPECT_EQ(pictures_made, 1) << p.name << " at " << n;
    return picture;
}

void ExpectRemadeAt(const Program& p, const StraightRun& straight,
                    const std::vector<std::uint64_t>& refreshes) {
    for (std::uint64_t n : refreshes) {
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, straight.pictures.size()) << p.name;
        EXPECT_TRUE(Remade(p, straight, n) == straight.pictures[n - 1])
            << p.name << ": refresh " << n << " differs from the straight run's";
    }
}

TEST(RemadeRun, EachDemoAtTheStartTheMiddleAndTheEndOfItsRun) {
    for (const Program& p : programs) {
        if (std::string(p.name) == "noughts") continue;
        SCOPED_TRACE(p.name);
        const StraightRun straight = StraightOf(p, p.script, "");
        const std::uint64_t last = straight.pictures.size();
        ExpectRemadeAt(p, straight, {1, 2, last / 2, last - 1, last});
        // Past its end the program has ended, as it did.
        const RemadeEnd end = RemakeRange(straight.run, p.entry, last, last + 10,
                                          [](std::uint64_t, const pc::Picture&) {});
        EXPECT_EQ(end.kind, RemadeEnd::Kind::Ended);
        EXPECT_EQ(end.refreshes, last);
        EXPECT_EQ(end.status, 0);
    }
}

#if !MODE13_TEST_SPIN_HELP_SCREEN

const Program& Find(const std::string& name) {
    for (const Program& p : programs)
        if (p.name == name) return p;
    throw std::runtime_error("no program " + name);
}

TEST(RemadeRun, NoughtsAtTheStartTheMiddleAndTheEndOfPictureLoadsAndOfItsFade) {
    const Program& p = Find("noughts");
    const StraightRun straight = StraightOf(p, noughts_game, "");
    const std::vector<pc::Picture>& shown = straight.pictures;
    const std::vector<std::uint64_t> changes = travel_testing::Changes(shown);
    ASSERT_FALSE(changes.empty());
    // The chooser loads from power-on; the glyph sheet and the board after the click
    // at refresh 40, while the chooser stays on the screen.
    const std::uint64_t chooser = changes.front();
    std::uint64_t board = 0;
    for (std::uint64_t c : changes)
        if (c > 42) {
            board = c;
            break;
        }
    ASSERT_GT(chooser, 20u) << "a picture takes its time to load";
    ASSERT_GT(board, 42u + 20u);
    // The fade after Esc at refresh 300: each step changes the colours only, up to the
    // banner in text mode.
    std::vector<std::uint64_t> fade;
    std::uint64_t banner = 0;
    for (std::uint64_t c : changes) {
        if (c <= 300) continue;
        if (shown[c - 1].width == 320) {
            fade.push_back(c);
        } else if (banner == 0) {
            banner = c;
        }
    }
    ASSERT_GT(fade.size(), 8u);
    ASSERT_GT(banner, fade.back());
    for (std::uint64_t c : fade) EXPECT_EQ(shown[c - 1].pixels, shown[c - 2].pixels) << c;
    ExpectRemadeAt(p, straight,
                   {1, chooser / 2, chooser - 1, chooser, 43, (43 + board) / 2, board - 1, board,
                    fade.front(), fade[fade.size() / 2], fade.back(), banner, shown.size()});
}

TEST(RemadeRun, AFileChangedSinceTheRunReadItStopsTheRunAndNamesIt) {
    const Program& p = Find("noughts");
    const std::string folder = travel_testing::CopyOfPictures("remade_changed_pictures");
    StraightRun straight = Straight(p.binary, p.name, "remade_changed", noughts_game, folder);
    // The board is read after the click; the chooser before it stays as it was.
    std::ofstream(folder + "/TICTACTO.GIF", std::ios::binary | std::ios::app) << '!';
    std::uint64_t made = 0;
    const RemadeEnd end = RemakeRange(straight.run, p.entry, 1, straight.pictures.size(),
                                      [&](std::uint64_t refresh, const pc::Picture& picture) {
                                          EXPECT_TRUE(picture == straight.pictures[refresh - 1])
                                              << refresh;
                                          made = refresh;
                                      });
    EXPECT_EQ(end.kind, RemadeEnd::Kind::Failed);
    EXPECT_NE(end.error.find("TICTACTO.GIF"), std::string::npos) << end.error;
    EXPECT_GT(made, 40u) << "the chooser was shown as it was";
    EXPECT_LT(made, straight.pictures.size());

    // A file that is gone now is named too.
    std::filesystem::remove(folder + "/3TCHOOSE.GIF");
    const RemadeEnd gone = RemakeRange(straight.run, p.entry, 1, straight.pictures.size(),
                                       [](std::uint64_t, const pc::Picture&) {});
    EXPECT_EQ(gone.kind, RemadeEnd::Kind::Failed);
    EXPECT_NE(gone.error.find("3TCHOOSE.GIF"), std::string::npos) << gone.error;
}

// A live run reports a file it read after the watermark it gave last, when the read
// came at that very moment: the run made again waits for it there.
class LateFiles final : public host::travel::RunControl {
public:
    explicit LateFiles(const host::travel::RecordedRun& recorded) : recorded_(recorded) {}
    void AtRefresh(host::travel::RemadeRun& run, std::uint64_t) override {
        pictures.push_back(run.Picture());
    }
    void NeedInput(host::travel::RemadeRun& run, pc::Micros t) override {
        // A wait at the clock's own moment is a read that waits to be reported.
        if (t == run.Now() + 1 && !given_) {
            for (const host::FileCheck& f : recorded_.files) run.FileRead(f);
            given_ = true;
            waited_at_read = true;
            return;
        }
        run.SetWatermark(std::min(t, *recorded_.end_us));
        if (t > *recorded_.end_us) run.Stop();
    }
    std::vector<pc::Picture> pictures;
    bool waited_at_read = false;

private:
    const host::travel::RecordedRun& recorded_;
    bool given_ = false;
};

TEST(RemadeRun, AFileReadReportedAfterTheWatermarkReachedItsMomentIsWaitedFor) {
    const Program& p = Find("noughts");
    const StraightRun straight = StraightOf(p, noughts_game, "_late_files");
    RemadeEnd end;
    LateFiles control(straight.run);
    std::thread thread([&] {
        host::travel::RemadeRun run(straight.run.origin, p.entry, control);
        for (const pc::InputEvent& e : straight.run.events) run.Append(e);
        run.SetWatermark(0);
        end = run.Run();
    });
    thread.join();
    EXPECT_TRUE(control.waited_at_read);
    EXPECT_EQ(end.kind, RemadeEnd::Kind::Ended) << end.error;
    ASSERT_EQ(control.pictures.size() + 1, straight.pictures.size()) << "and the end screen";
    for (std::size_t i = 0; i < control.pictures.size(); ++i)
        EXPECT_TRUE(control.pictures[i] == straight.pictures[i]) << "refresh " << i + 1;
}

#endif

std::vector<std::uint64_t> HashesOf(const Program& p, const host::travel::RecordedRun& run,
                                    std::uint64_t last, std::latch* together = nullptr) {
    std::vector<std::uint64_t> hashes;
    RemakeRange(run, p.entry, 1, last, [&](std::uint64_t refresh, const pc::Picture& picture) {
        hashes.push_back(host::PictureHash(picture, host::recording_hash));
        // Both runs are well under way at the same time.
        if (together != nullptr && refresh == 5) together->arrive_and_wait();
    });
    return hashes;
}

TEST(RemadeRun, TwoRunsOfOneProgramSideBySideAreEachTheRunTheyAreAlone) {
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const StraightRun a = StraightOf(p, p.script, "_a");
        const StraightRun b = StraightOf(p, p.other_script, "_b");
        const std::uint64_t last = std::max(a.pictures.size(), b.pictures.size());
        const std::vector<std::uint64_t> alone_a = HashesOf(p, a.run, last);
        const std::vector<std::uint64_t> alone_b = HashesOf(p, b.run, last);
        ASSERT_EQ(alone_a.size(), a.pictures.size());
        ASSERT_EQ(alone_b.size(), b.pictures.size());
        EXPECT_NE(alone_a, alone_b) << "the two runs differ";
        std::vector<std::uint64_t> side_a, side_b;
        std::latch together(2);
        std::thread ta([&] { side_a = HashesOf(p, a.run, last, &together); });
        std::thread tb([&] { side_b = HashesOf(p, b.run, last, &together); });
        ta.join();
        tb.join();
        EXPECT_EQ(side_a, alone_a);
        EXPECT_EQ(side_b, alone_b);
    }
}

}  // namespace
