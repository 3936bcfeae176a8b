// Recordings made in a real window on Ctrl+F7, under Xvfb: every refresh between the
// two presses is a frame, none missed and none twice, while the window runs on the
// real clock. The presses' moments are read off the run's own recording (the Ctrl of
// each chord is the program's key, at its PC time), so a loaded machine changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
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

namespace window_testing {
namespace {

using namespace std::chrono_literals;

const std::string plasma = MODE13_BINARY_DIR "/plasma/plasma";
constexpr double refresh_seconds = 0.014268;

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
        started_ = std::chrono::steady_clock::now();
        args.insert(args.begin(), plasma);
        args.insert(args.end(), {"--record-input", folder_ + "/run.replay"});
        program_ = std::make_unique<Child>(args, ProgramEnvironment(*x_), folder_);
        ASSERT_TRUE(
            RunTool(*x_, {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^plasma( |$)"},
                    folder_))
            << program_->Err();
    }
    void Key(const std::string& keys) {
        ASSERT_TRUE(RunTool(*x_, {"xdotool", "key", keys}, folder_));
    }
    // The moment the program's standard error first holds `text`, if it does so
    // within `within`.
    std::optional<std::chrono::steady_clock::time_point> WaitSaid(const std::string& text,
                                                                  std::chrono::seconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            if (program_->Err().find(text) != std::string::npos)
                return std::chrono::steady_clock::now();
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
    // Records about two seconds with Ctrl+F7 and ends the run.
    void RecordTwoSeconds(const std::string& file) {
        Key("ctrl+F7");
        EXPECT_TRUE(WaitSaid("recording to " + file, 30s).has_value()) << program_->Err();
        std::this_thread::sleep_for(2s);
        Key("ctrl+F7");
        EXPECT_TRUE(WaitSaid("recorded " + file, 30s).has_value()) << program_->Err();
        Key("Escape");
        const auto status = program_->WaitExit(30s);
        EXPECT_TRUE(status.has_value()) << "still running after Esc";
        EXPECT_EQ(status.value_or(-1), 0) << program_->Err();
    }
    // The refreshes between the two chords on the PC's clock: the recording's frames.
    int RefreshesBetweenTheChords() {
        std::vector<long long> pressed_us;
        std::istringstream lines(testing_support::ReadFile(folder_ + "/run.replay"));
        for (std::string line; std::getline(lines, line);)
            if (line.ends_with("us key down LCtrl"))
                pressed_us.push_back(std::stoll(line.substr(1)));
        EXPECT_EQ(pressed_us.size(), 2u) << "the two chords' Ctrl";
        if (pressed_us.size() != 2) return -1;
        return static_cast<int>((pressed_us[1] - pressed_us[0]) / 14268);
    }
    // A frame for each of those refreshes; the press and its F7 may fall a refresh
    // apart at either end.
    void ExpectSpan(int frames) {
        const int refreshes = RefreshesBetweenTheChords();
        EXPECT_GE(frames, refreshes - 2) << frames << " frames";
        EXPECT_LE(frames, refreshes + 2) << frames << " frames";
        EXPECT_GT(frames, 0);
    }

    std::string folder_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Child> program_;
    std::chrono::steady_clock::time_point started_;
};

// The frames of a lossless recording are consecutive refreshes of the same run made
// headless: a refresh the recorder dropped, or one it took twice, would show.
TEST_F(VideoInWindow, EveryRefreshBetweenThePressesIsAFrame) {
    Start({"--scale", "1", "--time", "12:00:00", "--record-format", "mkv", "--record-size",
           "native"});
    RecordTwoSeconds("plasma-001.mkv");
    const double run_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // The PC never runs ahead of the real clock, so the run had no more refreshes
    // than this.
    const int refreshes = static_cast<int>(std::ceil(run_seconds / refresh_seconds)) + 20;
    const auto headless = testing_support::RunHeadless(plasma, "video_window_headless", "",
                                                       {"--frames", std::to_string(refreshes)});
    ASSERT_EQ(headless.result.status, 0) << headless.result.err;
    std::vector<std::vector<std::uint32_t>> pictures;
    for (const pc::Picture& p : headless.pictures)
        pictures.push_back(testing_support::PictureColours(p));

    std::size_t first = pictures.size();
    int mismatched = 0;
    const auto summary = testing_support::DecodeVideo(
        folder_ + "/plasma-001.mkv", [&](int k, const testing_support::VideoFrame& frame) {
            if (k == 0) {
                first = std::find(pictures.begin(), pictures.end(), frame.rgb) - pictures.begin();
                return;
            }
            if (first + k >= pictures.size() || frame.rgb != pictures[first + k]) ++mismatched;
        });
    ASSERT_TRUE(summary.has_value());
    ASSERT_LT(first, pictures.size()) << "the first frame is no refresh of the run";
    EXPECT_EQ(mismatched, 0) << "of " << summary->frames << " frames from refresh " << first + 1;
    ExpectSpan(summary->frames);
    for (int k = 0; k < summary->frames; ++k)
        EXPECT_EQ(summary->timestamps[k] - summary->timestamps[0], (k * 14268LL + 500) / 1000)
            << "frame " << k;
}

// By default Ctrl+F7 records the video to share, at 1440x1080, every frame one
// refresh long.
TEST_F(VideoInWindow, CtrlF7RecordsAnMp4ByDefault) {
    Start({"--scale", "1"});
    RecordTwoSeconds("plasma-001.mp4");
    const auto probe = testing_support::Run(
        MODE13_FFPROBE, {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                         "stream=width,height,nb_read_frames:packet=duration", "-of",
                         "default=noprint_wrappers=1", folder_ + "/plasma-001.mp4"});
    ASSERT_EQ(probe.status, 0) << probe.err;
    std::istringstream lines(probe.out);
    int frames = -1, packets = 0;
    long long total_us = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("duration=")) {
            ++packets;
            total_us += std::stoll(line.substr(9));
            EXPECT_EQ(line, "duration=14268");
        } else if (line.starts_with("nb_read_frames=")) {
            frames = std::stoi(line.substr(15));
        }
    }
    EXPECT_NE(probe.out.find("width=1440\n"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("height=1080\n"), std::string::npos) << probe.out;
    EXPECT_EQ(frames, packets);
    EXPECT_EQ(total_us, frames * 14268LL);
    ExpectSpan(frames);
}

// Closing the window while a --record video is written: the window goes at once, and
// the process finishes the file after it, says so, and the file holds a frame for
// every refresh of the run.
TEST_F(VideoInWindow, AClosedWindowGoesAtOnceAndTheVideoIsFinishedAfter) {
    Start({"--scale", "1", "--record", "run.mp4"});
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
