// Travel in a run's time in a real window under Xvfb, driven with xdotool: noughts
// paused, stepped back ten refreshes and forward ten, each picture (by the screenshot
// hotkey, which writes the picture shown) the one the same run dumped at that refresh;
// then rewound by holding Ctrl+Left to before a move, taken over by a click that
// plays another move, and saved with Ctrl+F8: the saved run holds only the new move
// and replays headless to its end.
#include <gtest/gtest.h>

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
const std::string pictures = MODE13_SOURCE_DIR "/noughts/pictures";

class TravelWindow {
public:
    TravelWindow(const std::string& name, const std::string& program) : program_name_(program) {
        folder_ = testing_support::ScratchFolder(name);
        x_ = std::make_unique<XServer>(1280, 1024);
        if (!x_->Ok()) return;
        program_ = std::make_unique<Child>(
            std::vector<std::string>{program == "noughts" ? noughts_binary : spinauto_binary,
                                     "--scale", "2", "--time", "12:00:00", "--dir", pictures,
                                     "--dump-frames", folder_ + "/frames"},
            ProgramEnvironment(*x_), folder_);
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
