// Travel in a run's time in a real window under Xvfb, driven with xdotool: noughts
// paused, stepped back ten refreshes and forward ten, each picture (by the screenshot
// hotkey, which writes the picture shown) the one the same run dumped at that refresh;
// then rewound by holding Ctrl+Left to before a move, taken over by a click that
// plays another move, and saved with Ctrl+F8: the saved run holds only the new move
// and replays headless to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "common/host/files/png_writer.h"
#include "common/host/input_script.h"
#include "common/host/window/tests/x_session.h"
#include "common/tests/run_program.h"

namespace window_testing {
namespace {

using namespace std::chrono_literals;

const std::string noughts_binary = MODE13_BINARY_DIR "/noughts/noughts";
const std::string spinauto_binary = MODE13_BINARY_DIR "/spin/spinauto";
const std::string plasma_binary = MODE13_BINARY_DIR "/plasma/plasma";
const std::string pictures = MODE13_SOURCE_DIR "/noughts/pictures";

// The processes of the travel service started by process `parent` (each names it).
int ServiceProcessesOf(pid_t parent) {
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string cmdline = testing_support::ReadFile(entry.path().string() + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find("--travel-service") != std::string::npos &&
            cmdline.ends_with(" " + std::to_string(parent) + " "))
            ++found;
    }
    return found;
}

class TravelWindow {
public:
    // `program` from noon in a window of 640 x 480, its pictures dumped; `extra` instead of
    // noughts' folder and the time of day.
    TravelWindow(const std::string& name, const std::string& program,
                 const std::vector<std::string>& extra = {})
        : program_name_(program) {
        folder_ = testing_support::ScratchFolder(name);
        x_ = std::make_unique<XServer>(1280, 1024);
        if (!x_->Ok()) return;
        std::vector<std::string> argv{program == "noughts"  ? noughts_binary
                                      : program == "plasma" ? plasma_binary
                                                            : spinauto_binary,
                                      "--scale", "2", "--dump-frames", folder_ + "/frames"};
        if (extra.empty()) {
            argv.insert(argv.end(), {"--time", "12:00:00", "--dir", pictures});
        } else {
            argv.insert(argv.end(), extra.begin(), extra.end());
        }
        program_ = std::make_unique<Child>(argv, ProgramEnvironment(*x_), folder_);
        const auto id = RunTool(
            *x_,
            {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + program + "( |$)"},
            folder_);
        window_ = id ? std::stoul(*id) : 0;
    }
    bool Ok() const { return window_ != 0; }
    const std::string& Folder() const { return folder_; }
    Child& Program() { return *program_; }
    const XServer& X() const { return *x_; }
    unsigned long Window() const { return window_; }

    void Tool(const std::vector<std::string>& argv) {
        EXPECT_TRUE(RunTool(*x_, argv, folder_)) << argv[1];
    }
    void Key(const std::string& keys) { Tool({"xdotool", "key", keys}); }
    // A click on picture pixel (x, y): the window is 640 x 480, the picture 4:3 in it.
    void Click(int x, int y, const std::string& button) {
        Tool({"xdotool", "mousemove", "--window", std::to_string(window_),
              std::to_string(2 * x + 1), std::to_string(y * 12 / 5 + 1)});
        std::this_thread::sleep_for(100ms);
        Tool({"xdotool", "click", button});
    }
    std::string Title() {
        auto name = RunTool(*x_, {"xdotool", "getwindowname", std::to_string(window_)}, folder_);
        std::string title = name.value_or("");
        while (!title.empty() && title.back() == '\n') title.pop_back();
        return title;
    }
    // The refresh gone back to and the newest, once the title names them.
    std::optional<std::pair<long, long>> Rewound() {
        static const std::regex rewound(".* - rewound to refresh ([0-9]+) of ([0-9]+) - paused.*");
        std::smatch m;
        const std::string title = Title();
        if (!std::regex_match(title, m, rewound)) return std::nullopt;
        return std::pair{std::stol(m[1]), std::stol(m[2])};
    }
    // Waits until the title holds, for up to ten seconds.
    bool WaitFor(const std::function<bool()>& holds) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (holds()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return holds();
    }
    // The screenshot hotkey's picture of what is shown, the n-th taken.
    std::optional<pc::Picture> Screenshot(int n) {
        Key("ctrl+F5");
        char name[32];
        std::snprintf(name, sizeof name, "-%03d.png", n);
        std::optional<pc::Picture> shot;
        WaitFor([&] {
            return (shot = host::ReadPng(folder_ + "/" + program_name_ + name)).has_value();
        });
        return shot;
    }
    std::optional<pc::Picture> Dumped(long refresh) {
        char name[32];
        std::snprintf(name, sizeof name, "/frames/%06ld.png", refresh);
        return host::ReadPng(folder_ + name);
    }

private:
    std::string program_name_;
    std::string folder_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Child> program_;
    unsigned long window_ = 0;
};

// spinauto's picture changes at every refresh: each step is told apart.
TEST(TravelWindow, SpinautoPausedStepsBackTenAndForwardTenToTheRunsOwnPictures) {
    TravelWindow w("travel_window_spinauto", "spinauto");
    ASSERT_TRUE(w.Ok()) << "no window";
    std::this_thread::sleep_for(2s);
    w.Key("Pause");
    ASSERT_TRUE(w.WaitFor([&] { return w.Title().find("paused") != std::string::npos; }))
        << w.Title();
    for (int i = 0; i < 10; ++i) w.Key("Left");
    std::optional<std::pair<long, long>> at;
    ASSERT_TRUE(w.WaitFor([&] {
        at = w.Rewound();
        return at && at->first + 10 == at->second;
    })) << w.Title();
    const long newest = at->second;
    const auto back = w.Screenshot(1);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == w.Dumped(newest - 10)) << "refresh " << newest - 10;
    EXPECT_FALSE(*back == w.Dumped(newest - 9));
    for (int i = 0; i < 10; ++i) w.Key("Right");
    ASSERT_TRUE(w.WaitFor([&] { return w.Title().find("rewound") == std::string::npos; }))
        << w.Title();
    const auto forward = w.Screenshot(2);
    ASSERT_TRUE(forward);
    EXPECT_TRUE(*forward == w.Dumped(newest)) << "refresh " << newest;
    EXPECT_FALSE(*forward == w.Dumped(newest - 1));
    // Power-on's first refresh, and back.
    w.Key("ctrl+Home");
    ASSERT_TRUE(w.WaitFor([&] {
        at = w.Rewound();
        return at && at->first == 1;
    })) << w.Title();
    EXPECT_TRUE(w.Screenshot(3) == w.Dumped(1));
    w.Key("ctrl+End");
    ASSERT_TRUE(w.WaitFor([&] { return w.Title().find("rewound") == std::string::npos; }))
        << w.Title();
    ASSERT_TRUE(RequestClose(w.X(), w.Window()));
    EXPECT_EQ(w.Program().WaitExit(30s).value_or(-1), 0) << w.Program().Err();
}

// plasma changes its whole picture at every refresh: the ring holds its last five
// seconds or so, and power-on's first refresh comes from the travel service, which
// ends with the run.
TEST(TravelWindow, PlasmaGoesToPowerOnThroughTheServiceWhichEndsWithTheRun) {
    TravelWindow w("travel_window_plasma", "plasma");
    ASSERT_TRUE(w.Ok()) << "no window";
    // Far enough past power-on that the ring cannot hold it, as long as a busy machine needs.
    for (int waited = 0;
         waited < 600 && !std::filesystem::exists(w.Folder() + "/frames/000560.png"); ++waited)
        std::this_thread::sleep_for(100ms);
    w.Key("Pause");
    ASSERT_TRUE(w.WaitFor([&] { return w.Title().find("paused") != std::string::npos; }))
        << w.Title();
    w.Key("ctrl+Home");
    std::optional<std::pair<long, long>> at;
    ASSERT_TRUE(w.WaitFor([&] {
        at = w.Rewound();
        return at && at->first == 1;
    })) << w.Title();
    EXPECT_GT(at->second, 500) << "the ring may hold power-on's refresh";
    const auto first = w.Screenshot(1);
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first == w.Dumped(1));
    EXPECT_FALSE(*first == w.Dumped(2));
    EXPECT_GT(ServiceProcessesOf(w.Program().Pid()), 0);
    ASSERT_TRUE(RequestClose(w.X(), w.Window()));
    EXPECT_EQ(w.Program().WaitExit(30s).value_or(-1), 0) << w.Program().Err();
    EXPECT_TRUE(w.WaitFor([&] { return ServiceProcessesOf(w.Program().Pid()) == 0; }))
        << "the travel service outlived the run";
}

// A replay is taken over by a key: paused where --seek put it, or while it plays. The
// run saved then holds the recording's input up to there and the key, and replays.
TEST(TravelWindow, AReplayIsTakenOverByAKeyPausedAtItsSeekOrWhileItPlays) {
    const std::string recorded = testing_support::ScratchFolder("travel_window_recorded");
    const std::string recording = recorded + "/run.replay";
    const testing_support::RunResult made = testing_support::Run(
        spinauto_binary, {"--headless", "--time", "12:00:00", "--record-input", recording,
                          "--dump-frames", recorded, "--input",
                          testing_support::WriteFile(recorded + "/script.txt",
                                                     "@50 key down GreyLeft\n@90 key up GreyLeft\n"
                                                     "@400 key tap Delete\n@600 quit\n")});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const bool seek : {true, false}) {
        SCOPED_TRACE(seek ? "paused at --seek 120" : "while it plays");
        std::vector<std::string> extra{"--input", recording};
        if (seek) extra.insert(extra.end(), {"--seek", "120"});
        TravelWindow w(seek ? "travel_window_seek" : "travel_window_replay", "spinauto", extra);
        ASSERT_TRUE(w.Ok()) << "no window";
        if (seek) {
            ASSERT_TRUE(w.WaitFor([&] {
                return w.Title().find("replaying refresh 120 of 599 - paused") != std::string::npos;
            })) << w.Title();
            const auto at = w.Screenshot(1);
            ASSERT_TRUE(at);
            EXPECT_TRUE(*at == host::ReadPng(recorded + "/000120.png"));
            // Nothing before the seek's refresh was written.
            EXPECT_FALSE(std::filesystem::exists(w.Folder() + "/frames/000119.png"));
        } else {
            std::this_thread::sleep_for(2s);
        }
        w.Key("Insert");
        ASSERT_TRUE(w.WaitFor([&] { return w.Title().find("taken over") != std::string::npos; }))
            << w.Title();
        EXPECT_EQ(w.Title().find("replaying"), std::string::npos) << w.Title();
        std::this_thread::sleep_for(1s);
        w.Key("ctrl+F8");
        const std::string saved = w.Folder() + "/spinauto-001.replay";
        ASSERT_TRUE(w.WaitFor([&] { return std::filesystem::exists(saved); })) << w.Program().Err();
        ASSERT_TRUE(RequestClose(w.X(), w.Window()));
        EXPECT_EQ(w.Program().WaitExit(30s).value_or(-1), 0) << w.Program().Err();
        // The recording's keys up to there, then Insert; its Delete never came.
        const host::Script script = host::ParseScript(testing_support::ReadFile(saved));
        ASSERT_TRUE(script.errors.empty());
        std::vector<std::uint8_t> pressed;
        for (const pc::InputEvent& e : script.events)
            // The Ctrl of Ctrl+F8 is the program's too.
            if (e.kind == pc::InputKind::KeyDown && e.scancode != 0x1D)
                pressed.push_back(e.scancode);
        EXPECT_EQ(pressed, (std::vector<std::uint8_t>{0x4B, 0x52}))
            << testing_support::ReadFile(saved);
        const testing_support::RunResult replay =
            testing_support::Run(spinauto_binary, {"--headless", "--input", saved});
        EXPECT_EQ(replay.status, 0) << replay.err;
    }
}

TEST(TravelWindow, NoughtsStepsRewindsIsTakenOverAndSavesARunThatReplays) {
    TravelWindow w("travel_window", "noughts");
    ASSERT_TRUE(w.Ok()) << "no window";
    // The chooser, then a game against the computer and a move in the centre.
    std::this_thread::sleep_for(3s);
    w.Click(159, 100, "3");
    std::this_thread::sleep_for(5s);
    w.Click(159, 100, "1");
    std::this_thread::sleep_for(3s);

    w.Key("Pause");
    ASSERT_TRUE(w.WaitFor([&] { return w.Title().find("paused") != std::string::npos; }))
        << w.Title();
    for (int i = 0; i < 10; ++i) w.Key(i % 2 == 0 ? "Left" : "BackSpace");
    std::optional<std::pair<long, long>> at;
    ASSERT_TRUE(w.WaitFor([&] {
        at = w.Rewound();
        return at && at->first + 10 == at->second;
    })) << w.Title();
    const long newest = at->second;
    const auto back = w.Screenshot(1);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == w.Dumped(newest - 10)) << "refresh " << newest - 10;
    for (int i = 0; i < 10; ++i) w.Key(i % 2 == 0 ? "Right" : "space");
    ASSERT_TRUE(w.WaitFor([&] {
        return w.Title().find("rewound") == std::string::npos &&
               w.Title().find("paused") != std::string::npos;
    })) << w.Title();
    const auto forward = w.Screenshot(2);
    ASSERT_TRUE(forward);
    EXPECT_TRUE(*forward == w.Dumped(newest)) << "refresh " << newest;

    // About five seconds back: before the move in the centre, three seconds before.
    w.Tool({"xdotool", "keydown", "ctrl+Left"});
    std::this_thread::sleep_for(5s);
    w.Tool({"xdotool", "keyup", "ctrl+Left"});
    ASSERT_TRUE(w.WaitFor([&] { return (at = w.Rewound()).has_value(); })) << w.Title();
    EXPECT_LT(at->first, newest - 5 * 35) << "rewound slower than 35 pictures a second";
    const auto rewound = w.Screenshot(3);
    ASSERT_TRUE(rewound);
    EXPECT_TRUE(*rewound == w.Dumped(at->first)) << "refresh " << at->first;

    // A click in the top left corner takes over and plays there instead.
    w.Click(60, 40, "1");
    EXPECT_TRUE(w.WaitFor([&] { return w.Title().find("taken over") != std::string::npos; }))
        << w.Title();
    std::this_thread::sleep_for(3s);
    w.Key("ctrl+F8");
    const std::string saved = w.Folder() + "/noughts-001.replay";
    ASSERT_TRUE(w.WaitFor([&] { return std::filesystem::exists(saved); })) << w.Program().Err();
    ASSERT_TRUE(RequestClose(w.X(), w.Window()));
    EXPECT_EQ(w.Program().WaitExit(30s).value_or(-1), 0) << w.Program().Err();
    EXPECT_EQ(w.Program().Err().find("cannot go back"), std::string::npos) << w.Program().Err();

    // The move in the centre is gone: one left click is left, the take-over's.
    const host::Script script = host::ParseScript(testing_support::ReadFile(saved));
    ASSERT_TRUE(script.errors.empty());
    int left_presses = 0;
    for (const pc::InputEvent& e : script.events)
        if (e.kind == pc::InputKind::MouseButton && e.pressed &&
            e.button == pc::MouseButtonId::Left) {
            ++left_presses;
            EXPECT_GT(e.time_us, pc::PictureTimeUs(static_cast<std::uint64_t>(at->first)));
        }
    EXPECT_EQ(left_presses, 1);
    const testing_support::RunResult replay =
        testing_support::Run(noughts_binary, {"--headless", "--dir", pictures, "--input", saved});
    EXPECT_EQ(replay.status, 0) << replay.err;
}

}  // namespace
}  // namespace window_testing
