// Runs played by hand in a real window, recorded, and replayed headless: every check
// passes, and the replay ends on the window's last picture with its output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/host/files/png_writer.h"
#include "common/host/window/tests/x_session.h"
#include "common/tests/run_program.h"

namespace window_testing {
namespace {

using namespace std::chrono_literals;

// Each test opens a program in a window on an X server of its own, plays keys and mouse buttons
// into it through xdotool with real pauses, waits for it to exit, and then runs the same binary
// headless on the input that was saved. The fixture holds what these steps share: the server, the
// child process and a scratch folder for recordings and pictures. Start comes before any input,
// and the child has to be finished before its output and last picture are compared with the
// replay's.
const std::string pictures = MODE13_SOURCE_DIR "/noughts/pictures";

class RecordingInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder carries the running test's name, such as
        // recording_SpinWithKeysHeldReplaysHeadless, so the tests do not read each other's
        // recordings or pictures.
        folder_ = testing_support::ScratchFolder(
            std::string("recording_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        x_ = std::make_unique<XServer>(1280, 1024);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // display.
        ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    }

    // Puts the binary in front of the arguments as argv[0], then blocks in xdotool's --sync search
    // until a visible window matches. The ^ and $ make the title match whole: "spin" does not
    // accept a window called "spinauto". Input sent before this returns could find no window to go
    // to.
    void Start(const std::string& binary, const std::string& title, std::vector<std::string> args) {
        args.insert(args.begin(), binary);
        program_ = std::make_unique<Child>(args, ProgramEnvironment(*x_), folder_);
        ASSERT_TRUE(
            Tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}))
            << program_->Err();
    }
    // Only the tool's success matters here; whatever it prints is dropped.
    bool Tool(const std::vector<std::string>& argv) {
        return RunTool(*x_, argv, folder_).has_value();
    }
    // A press held for a moment, as a hand gives it.
    void Hold(const char* down, const char* up, const std::string& what,
              std::chrono::milliseconds held) {
        ASSERT_TRUE(Tool({"xdotool", down, what}));
        // The release is a separate xdotool call, so the press lasts at least `held`, plus the
        // time it takes to start that second process.
        std::this_thread::sleep_for(held);
        ASSERT_TRUE(Tool({"xdotool", up, what}));
    }
    // Waits for the screen to show something other than black at `x`, `y`.
    bool WaitLit(int x, int y, std::chrono::seconds within) {
        // The steady clock keeps the limit right even if the system's time of day is changed
        // meanwhile.
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            auto shot = TakeScreenshot(*x_, folder_);
            // A screenshot that fails counts as not lit yet and is tried again. The coordinates
            // are the screen's, not the window's.
            if (shot && shot->At(x, y) != 0) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Replays `recording` headless; checks that it passes and ends as the window did.
    void ExpectReplayMatches(const std::string& binary, const std::string& recording,
                             std::vector<std::string> extra = {}) {
        // The replay writes its own picture beside window.png. A caller must therefore have given
        // Start a --screenshot of window.png in the same folder, and must pass in `extra` the
        // options the replay needs again, such as noughts' --dir.
        std::vector<std::string> args = {"--headless", "--input", recording, "--screenshot",
                                         folder_ + "/replayed.png"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto replay = testing_support::Run(binary, args);
        EXPECT_EQ(replay.status, 0) << replay.err;
        EXPECT_EQ(replay.err.find("diverged"), std::string::npos) << replay.err;
        // The child has exited by now, so this compares the whole output of both runs.
        EXPECT_EQ(replay.out, program_->Out());
        const auto window = host::ReadPng(folder_ + "/window.png");
        const auto replayed = host::ReadPng(folder_ + "/replayed.png");
        // Both pictures must have been read before the comparison below dereferences them.
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE(replayed.has_value());
        EXPECT_TRUE(*window == *replayed) << "the replay ends on another picture";
    }

    std::string folder_;
    // Members are destroyed in reverse order, so the child declared below goes before the server
    // it draws on.
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Child> program_;
};

TEST_F(RecordingInWindow, NoughtsPlayedWithTheMouseReplaysHeadless) {
    const std::string binary = MODE13_BINARY_DIR "/noughts/noughts";
    const std::string recording = folder_ + "/noughts.replay";
    Start(binary, "noughts",
          {"--dir", pictures, "--scale", "2", "--record-input", recording, "--screenshot",
           folder_ + "/window.png"});
    // The middle of the 1280x1024 screen is also the middle of the window, whose top left corner
    // is at (1280 - 640) / 2 = 320 and (1024 - 480) / 2 = 272. The pixel polled next, 330,282,
    // lies ten pixels inside that corner.
    ASSERT_TRUE(Tool({"xdotool", "mousemove", "640", "512"}));
    // The chooser's picture fills the 640x480 window centred on the screen.
    ASSERT_TRUE(WaitLit(330, 282, 10s)) << program_->Err();
    // The right button: one player against the computer.
    Hold("mousedown", "mouseup", "3", 150ms);
    std::this_thread::sleep_for(1500ms);
    // Marks in the cells under the pointer as it moves about the board.
    for (int step = 0; step < 4; ++step) {
        Hold("mousedown", "mouseup", "1", 150ms);
        std::this_thread::sleep_for(600ms);
        // The "--" stops xdotool from taking -40 for an option. The four clicks land at 640,512,
        // then 600,482, 560,452 and 520,422 on the screen.
        ASSERT_TRUE(Tool({"xdotool", "mousemove_relative", "--", "-40", "-30"}));
        std::this_thread::sleep_for(200ms);
    }
    Hold("keydown", "keyup", "Escape", 200ms);
    // The banner stays until a key.
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(Tool({"xdotool", "key", "space"}));
    const auto status = program_->WaitExit(10s);
    // An empty status means the program outlived the ten seconds; it is checked before the exit
    // code is read from it.
    ASSERT_TRUE(status.has_value()) << "still running after Esc and a key";
    ASSERT_EQ(*status, 0) << program_->Err();
    const std::string text = testing_support::ReadFile(recording);
    // These lines show that the button, the key and the picture file all got into the recording,
    // so the replay below is not of an idle run.
    EXPECT_NE(text.find("mouse down right"), std::string::npos) << text;
    EXPECT_NE(text.find("key down Esc"), std::string::npos) << text;
    EXPECT_NE(text.find("file TICTACTO.GIF "), std::string::npos) << text;
    ExpectReplayMatches(binary, recording, {"--dir", pictures});
}

// Keys held across many refreshes of the demo's 1000 Hz timer.
TEST_F(RecordingInWindow, SpinWithKeysHeldReplaysHeadless) {
    const std::string binary = MODE13_BINARY_DIR "/spin/spin";
    const std::string recording = folder_ + "/spin.replay";
    Start(binary, "spin",
          {"--scale", "1", "--record-input", recording, "--screenshot", folder_ + "/window.png"});
    std::this_thread::sleep_for(500ms);
    Hold("keydown", "keyup", "Return", 100ms);
    std::this_thread::sleep_for(300ms);
    Hold("keydown", "keyup", "Insert", 700ms);
    Hold("keydown", "keyup", "Up", 400ms);
    // z stays down through the whole press of x, so the recording has two keys held at once and
    // releases that are not in simple press-release pairs.
    ASSERT_TRUE(Tool({"xdotool", "keydown", "z"}));
    Hold("keydown", "keyup", "x", 300ms);
    ASSERT_TRUE(Tool({"xdotool", "keyup", "z"}));
    std::this_thread::sleep_for(300ms);
    Hold("keydown", "keyup", "Escape", 100ms);
    const auto status = program_->WaitExit(10s);
    ASSERT_TRUE(status.has_value()) << "still running after Esc";
    ASSERT_EQ(*status, 0) << program_->Err();
    const std::string text = testing_support::ReadFile(recording);
    // X's Insert and Up are the keys of the separate cursor block, so they are recorded under
    // their Grey names; plain Insert is the keypad's 0.
    EXPECT_NE(text.find("key down GreyInsert"), std::string::npos) << text;
    EXPECT_NE(text.find("key down GreyUp"), std::string::npos) << text;
    // The pauses and holds add up to 2.7 seconds, which gives the run time to get to an entry
    // stamped @70.
    EXPECT_NE(text.find("@70 check "), std::string::npos) << text;
    ExpectReplayMatches(binary, recording);
}

// Ctrl+F8 keeps the run since power-on, to be replayed, while it goes on.
TEST_F(RecordingInWindow, TheRunSoFarIsSavedOnAHotkey) {
    const std::string binary = MODE13_BINARY_DIR "/spin/spin";
    // No --record-input is given: what gets saved comes from the hotkey alone.
    Start(binary, "spin", {"--scale", "1"});
    Hold("keydown", "keyup", "Return", 100ms);
    Hold("keydown", "keyup", "Delete", 500ms);
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(Tool({"xdotool", "key", "ctrl+F8"}));
    std::this_thread::sleep_for(300ms);
    // The second press must give a second file, spin-002.replay, and leave the first in place.
    ASSERT_TRUE(Tool({"xdotool", "key", "ctrl+F8"}));
    std::this_thread::sleep_for(300ms);
    // Checked before Esc is sent, since afterwards an exit would no longer show that saving had
    // ended the run.
    EXPECT_TRUE(program_->Running()) << program_->Err();
    Hold("keydown", "keyup", "Escape", 100ms);
    ASSERT_TRUE(program_->WaitExit(10s).has_value());
    EXPECT_NE(program_->Err().find("saved the run so far as spin-001.replay"), std::string::npos)
        << program_->Err();
    for (const char* saved : {"spin-001.replay", "spin-002.replay"}) {
        SCOPED_TRACE(saved);
        // No argument names this folder; the program's saves are looked for in the one its Child
        // was given.
        const std::string path = folder_ + "/" + saved;
        const std::string text = testing_support::ReadFile(path);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.find("key down GreyDelete"), std::string::npos) << text;
        // Esc was pressed after both saves, so neither may hold it. The newline in the pattern
        // ends the entry, so a longer key name beginning with Esc would not match.
        EXPECT_EQ(text.find("key down Esc\n"), std::string::npos) << "saved before Esc";
        EXPECT_NE(text.find(" quit\n@"), std::string::npos) << "a quit before the end line";
        const auto replay = testing_support::Run(binary, {"--headless", "--input", path});
        EXPECT_EQ(replay.status, 0) << replay.err;
        EXPECT_EQ(replay.err.find("diverged"), std::string::npos) << replay.err;
    }
}

}  // namespace
}  // namespace window_testing
