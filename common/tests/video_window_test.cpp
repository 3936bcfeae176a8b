// Clips made in a real window on Ctrl+F7, under Xvfb: the first press begins the clip
// and the second ends it, each naming its refresh; the video is then made from the run
// in the background, and its frames are exactly the pictures of those refreshes, none
// missed and none twice. A run closed before its video is made finishes it with the
// window already gone.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "common/host/window/tests/x_session.h"
#include "common/tests/run_program.h"
#include "common/tests/video_decoder.h"
#include "common/tests/video_probe.h"

namespace window_testing {
namespace {

using namespace std::chrono_literals;

const std::string plasma = MODE13_BINARY_DIR "/plasma/plasma";
constexpr long long refresh_us = 14268;

class VideoInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testing_support::ScratchFolder(
            std::string("video_window_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        x_ = std::make_unique<XServer>(1280, 1024);
        ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    }

    void Start(std::vector<std::string> args) {
        args.insert(args.begin(), plasma);
        program_ = std::make_unique<Child>(args, ProgramEnvironment(*x_), folder_);
        ASSERT_TRUE(
            RunTool(*x_, {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^plasma( |$)"},
                    folder_))
            << program_->Err();
    }
    void Key(const std::string& keys) {
        ASSERT_TRUE(RunTool(*x_, {"xdotool", "key", keys}, folder_));
    }
    // The first match of `pattern` in the program's standard error, once it is there
    // within `within`: the whole match and its groups; nothing when it never came.
    std::vector<std::string> WaitSaid(const std::string& pattern, std::chrono::seconds within) {
        const std::regex wanted(pattern);
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            const std::string err = program_->Err();
            std::smatch found;
            if (std::regex_search(err, found, wanted))
                return std::vector<std::string>(found.begin(), found.end());
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "never said /" << pattern << "/: " << program_->Err();
        return {};
    }
    // A clip of about `seconds` of the run: the refreshes it spans, as the messages of
    // the two presses name them.
    std::pair<int, int> Clip(std::chrono::milliseconds seconds, const std::string& video) {
        Key("ctrl+F7");
        const auto begun = WaitSaid("recording a clip from refresh ([0-9]+)", 30s);
        std::this_thread::sleep_for(seconds);
        Key("ctrl+F7");
        const auto ended =
            WaitSaid("making " + video + " of refreshes ([0-9]+)-([0-9]+) in the background", 30s);
        if (begun.empty() || ended.empty()) return {-1, -1};
        EXPECT_EQ(ended[1], begun[1]);
        return {std::stoi(ended[1]), std::stoi(ended[2])};
    }
    // The run's end by a key, once every video it makes is made.
    void EndRun() {
        Key("Escape");
        const auto status = program_->WaitExit(300s);
        ASSERT_TRUE(status.has_value()) << "still running after Esc";
        EXPECT_EQ(*status, 0) << program_->Err();
    }

    std::string folder_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Child> program_;
};

// The frames of the lossless clip are exactly the pictures that a headless run of the
// same input showed at those refreshes.
TEST_F(VideoInWindow, ACtrlF7ClipIsThePicturesOfItsRefreshes) {
    Start({"--scale", "1", "--time", "12:00:00", "--record-preset", "archive"});
    const auto [first, last] = Clip(2s, "plasma-001.mkv");
    ASSERT_GT(first, 0);
    ASSERT_GE(last, first);
    WaitSaid("plasma-001.mkv is ready", 300s);
    EndRun();
    const auto headless = testing_support::RunHeadless(plasma, "video_window_headless", "",
                                                       {"--frames", std::to_string(last)});
    ASSERT_EQ(headless.result.status, 0) << headless.result.err;
    ASSERT_EQ(headless.pictures.size(), static_cast<std::size_t>(last));
    int mismatched = 0;
    const auto summary = testing_support::DecodeVideo(
        folder_ + "/plasma-001.mkv", [&](int k, const testing_support::VideoFrame& frame) {
            const pc::Picture& shown = headless.pictures[static_cast<std::size_t>(first - 1 + k)];
            if (frame.rgb != testing_support::PictureColours(shown)) ++mismatched;
        });
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->frames, last - first + 1);
    EXPECT_EQ(mismatched, 0) << "of " << summary->frames << " frames from refresh " << first;
    for (int k = 0; k < summary->frames; ++k)
        EXPECT_EQ(summary->timestamps[k] - summary->timestamps[0], (k * refresh_us + 500) / 1000)
            << "frame " << k;
}

// By default Ctrl+F7 makes the video to share, at 1440x1080, every frame one refresh
// long; the title says that a clip is being recorded.
TEST_F(VideoInWindow, CtrlF7MakesTheVideoToShareByDefault) {
    Start({"--scale", "1"});
    Key("ctrl+F7");
    WaitSaid("recording a clip from refresh", 30s);
    bool titled = false;
    for (int i = 0; i < 100 && !titled; ++i) {
        titled = RunTool(*x_, {"xdotool", "search", "--name", "^plasma - recording$"}, folder_)
                     .has_value();
        if (!titled) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(titled) << "the title says it records";
    Key("ctrl+F7");
    const auto ended =
        WaitSaid("making plasma-001.mp4 of refreshes ([0-9]+)-([0-9]+) in the background", 30s);
    ASSERT_FALSE(ended.empty());
    const int frames = std::stoi(ended[2]) - std::stoi(ended[1]) + 1;
    WaitSaid("plasma-001.mp4 is ready", 300s);
    EndRun();
    const testing_support::Probe probe = testing_support::ProbeFile(folder_ + "/plasma-001.mp4");
    EXPECT_EQ(probe.stream.at("width"), "1440");
    EXPECT_EQ(probe.stream.at("height"), "1080");
    EXPECT_EQ(probe.stream.at("nb_read_frames"), std::to_string(frames));
    long long total_us = 0;
    for (const std::int64_t d : probe.durations) {
        EXPECT_EQ(d, refresh_us);
        total_us += d;
    }
    EXPECT_EQ(total_us, frames * refresh_us);
}

// A run closed while its clip's video is made is gone from the screen at once, and the
// process finishes the video before it ends, saying so with its progress.
TEST_F(VideoInWindow, ClosedBeforeItsVideoIsMadeTheRunFinishesItWithoutTheWindow) {
    Start({"--scale", "1", "--record-preset", "site"});
    const auto [first, last] = Clip(1500ms, "plasma-001.mp4");
    ASSERT_GT(first, 0);
    const auto window = RunTool(*x_, {"xdotool", "search", "--name", "^plasma$"}, folder_);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(RequestClose(*x_, std::stoul(*window)));
    bool gone = false;
    for (int i = 0; i < 600 && !gone; ++i) {
        gone = !RunTool(*x_, {"xdotool", "search", "--name", "^plasma"}, folder_).has_value();
        if (!gone) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(gone) << "the window stays while the video is made";
    const auto status = program_->WaitExit(600s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << program_->Err();
    const std::string err = program_->Err();
    const std::size_t finishing =
        err.find("plasma: the window is closed; finishing the clip's video first\n");
    EXPECT_NE(finishing, std::string::npos) << err;
    EXPECT_NE(err.find("plasma: plasma-001.mp4: 100 %\n", finishing), std::string::npos) << err;
    EXPECT_NE(
        err.find("plasma: made plasma-001.mp4 (" + std::to_string(last - first + 1) + " frames, ",
                 finishing),
        std::string::npos)
        << err;
    const testing_support::Probe probe = testing_support::ProbeFile(folder_ + "/plasma-001.mp4");
    EXPECT_EQ(probe.stream.at("width"), "2880");
    EXPECT_EQ(probe.stream.at("nb_read_frames"), std::to_string(last - first + 1));
}

// --record still writes the run as it goes: the first Ctrl+F7 ends that file, and the
// next one begins a clip.
TEST_F(VideoInWindow, CtrlF7EndsTheRecordFileAndThenMakesClips) {
    Start({"--scale", "1", "--record", "live.mkv", "--record-size", "native"});
    std::this_thread::sleep_for(1s);
    Key("ctrl+F7");
    WaitSaid("plasma: recorded live.mkv\n", 60s);
    const testing_support::Probe live = testing_support::ProbeFile(folder_ + "/live.mkv");
    EXPECT_GT(std::stoi(live.stream.at("nb_read_frames")), 10);
    EXPECT_EQ(live.stream.at("width"), "320");
    const auto [first, last] = Clip(500ms, "plasma-001.mp4");
    EXPECT_GT(first, std::stoi(live.stream.at("nb_read_frames")));
    WaitSaid("plasma-001.mp4 is ready", 300s);
    EndRun();
    EXPECT_EQ(testing_support::ProbeFile(folder_ + "/plasma-001.mp4").stream.at("nb_read_frames"),
              std::to_string(last - first + 1));
}

// Closing the window while a --record video is written: the window goes at once, and
// the process finishes the file after it, says so, and the file holds a frame for
// every refresh of the run.
TEST_F(VideoInWindow, AClosedWindowGoesAtOnceAndTheVideoIsFinishedAfter) {
    Start({"--scale", "1", "--record", "run.mp4", "--record-input", "run.replay"});
    const auto id = RunTool(*x_, {"xdotool", "search", "--name", "^plasma"}, folder_);
    ASSERT_TRUE(id.has_value());
    // Long enough for the encoder to have frames of its own to finish.
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(RequestClose(*x_, std::stoul(*id)));
    const auto asked = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> gone, finished;
    while ((!gone || !finished) && std::chrono::steady_clock::now() - asked < 60s) {
        const auto now = std::chrono::steady_clock::now();
        if (!finished && std::filesystem::exists(folder_ + "/run.mp4")) finished = now;
        if (!gone && !RunTool(*x_, {"xdotool", "search", "--name", "^plasma"}, folder_)) gone = now;
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(gone.has_value()) << "the window stayed";
    ASSERT_TRUE(finished.has_value()) << "no recording";
    EXPECT_LE(*gone, *finished) << "the window waited for the recording";
    // A generous bound: window_benchmark measures how soon it goes.
    EXPECT_LT(*gone - asked, 10s);
    const auto status = program_->WaitExit(30s);
    EXPECT_EQ(status.value_or(-1), 0) << program_->Err();
    EXPECT_NE(program_->Err().find("plasma: recorded run.mp4\n"), std::string::npos)
        << program_->Err();

    std::smatch end;
    const std::string replay = testing_support::ReadFile(folder_ + "/run.replay");
    ASSERT_TRUE(std::regex_search(replay, end, std::regex("us end refresh ([0-9]+) "))) << replay;
    const auto probe = testing_support::Run(
        MODE13_FFPROBE,
        {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
         "stream=nb_read_frames", "-of", "default=noprint_wrappers=1", folder_ + "/run.mp4"});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "nb_read_frames=" + end[1].str() + "\n");
}

}  // namespace
}  // namespace window_testing
