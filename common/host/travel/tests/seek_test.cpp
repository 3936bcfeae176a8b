// --seek through the executable, headless: a replay run to refresh N writes nothing
// before N, and its picture of N is the straight run's, for N at the start, the middle
// and the end of a picture loading and of noughts' fade; and what follows is the
// straight run's too.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/host/files/png_writer.h"
#include "common/host/travel/tests/travel_fixture.h"
#include "common/tests/run_program.h"

namespace {

const std::string noughts = MODE13_BINARY_DIR "/noughts/noughts";
const std::string pictures = MODE13_SOURCE_DIR "/noughts/pictures";

// The presses split the run into the parts the test looks for: the right button is up again by 42,
// before the board is drawn, and Esc goes down at 300, before the fade.
const char* const game =
    "@40 mouse down right\n@42 mouse up right\n@120 mouse to 159 100\n@122 mouse down left\n"
    "@125 mouse up left\n@160 mouse move -200 -150\n@170 mouse down left\n@172 mouse up left\n"
    "@300 key down Esc\n@305 key up Esc\n";

// One straight run supplies both the recording and the expected pictures. Each chosen refresh then
// gets a process of its own that replays that recording.
TEST(Seek, AReplayRunToARefreshShowsTheStraightRunsPictureThereAndGoesOnAsItDid) {
    const travel_testing::StraightRun straight =
        travel_testing::Straight(noughts, "noughts", "seek_straight", game, pictures);
    const std::vector<pc::Picture>& shown = straight.pictures;
    const std::vector<std::uint64_t> changes = travel_testing::Changes(shown);
    ASSERT_FALSE(changes.empty());
    const std::uint64_t chooser = changes.front();
    std::uint64_t board = 0;
    // The first change after the right button's release at 42 is taken as the board's picture.
    for (std::uint64_t c : changes)
        if (c > 42) {
            board = c;
            break;
        }
    std::vector<std::uint64_t> fade;
    // Refresh c is at index c - 1. The width test keeps 320-wide pictures and drops changes to a
    // screen of another width.
    for (std::uint64_t c : changes)
        if (c > 300 && shown[c - 1].width == 320) fade.push_back(c);
    // With at least nine changes, the first, middle and last are different refreshes.
    ASSERT_GT(fade.size(), 8u);
    const std::string recording = straight.folder + "/run.replay";
    // Changes starts at refresh 2, so chooser / 2 is at least 1. The refresh board - 1 still shows
    // the picture before the change.
    for (const std::uint64_t n :
         {std::uint64_t{1}, chooser / 2, chooser, (43 + board) / 2, board - 1, board, fade.front(),
          fade[fade.size() / 2], fade.back()}) {
        SCOPED_TRACE("refresh " + std::to_string(n));
        const std::string folder = testing_support::ScratchFolder("seek_" + std::to_string(n));
        const testing_support::RunResult run =
            testing_support::Run(noughts, {"--headless", "--dir", pictures, "--input", recording,
                                           "--seek", std::to_string(n), "--frames",
                                           std::to_string(n + 2), "--dump-frames", folder});
        ASSERT_EQ(run.status, 0) << run.err;
        std::size_t files = 0;
        // Counting every entry catches pictures from before n, which looking up the three expected
        // names would miss. For n = 100 the folder holds 100, 101 and 102.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            static_cast<void>(entry);
            ++files;
        }
        EXPECT_EQ(files, 3u) << "pictures before the seek's refresh were written";
        for (std::uint64_t r = n; r <= n + 2; ++r) {
            char name[32];
            // Names are padded to six digits, so refresh 42 is /000042.png.
            std::snprintf(name, sizeof name, "/%06llu.png", static_cast<unsigned long long>(r));
            const std::optional<pc::Picture> picture = host::ReadPng(folder + name);
            ASSERT_TRUE(picture) << r;
            EXPECT_TRUE(*picture == shown[r - 1]) << "refresh " << r;
        }
    }
}

TEST(Seek, BeyondTheRunsEndIsRefusedBeforeItRuns) {
    // The seek is one refresh past the last of the ten, the nearest value that must be refused.
    const testing_support::RunResult run = testing_support::Run(
        noughts, {"--headless", "--dir", pictures, "--frames", "10", "--seek", "11"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--seek 11 is after the run's end at refresh 10"), std::string::npos)
        << run.err;
}

}  // namespace
