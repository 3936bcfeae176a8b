// plasma in a real SDL window on a private X server, driven with xdotool and seen
// through screenshots of the server's screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string_view>
#include <thread>

#include "common/host/files/png_writer.h"
#include "common/host/scale/picture_scaler.h"
#include "common/host/window/tests/x_session.h"
#include "common/pc/picture.h"
#include "common/tests/run_program.h"
#include "plasma/plasma.h"

namespace window_testing {
namespace {

using namespace std::chrono_literals;

const std::string plasma_binary = MODE13_BINARY_DIR "/plasma/plasma";

// The colours plasma's palette gives, as the screen shows them.
std::set<std::uint32_t> PlasmaColours() {
    plasma::BuildSineTable();
    plasma::BuildPalette();
    std::set<std::uint32_t> colours;
    for (int i = 0; i < 256; ++i) {
        const auto c = [&](int k) {
            return static_cast<std::uint32_t>(pc::Expand6(plasma::Palette[i * 3 + k]));
        };
        colours.insert((c(0) << 16) | (c(1) << 8) | c(2));
    }
    return colours;
}

class WindowTest : public ::testing::Test {
protected:
    void Start(int screen_width, int screen_height, std::vector<std::string> args,
               const std::vector<std::string>& env = {}) {
        folder_ = testing_support::ScratchFolder(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        x_ = std::make_unique<XServer>(screen_width, screen_height);
        ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
        args.insert(args.begin(), plasma_binary);
        // The display libraries keep some allocations to the end; full stacks let the
        // suppressions find them.
        std::vector<std::string> environment = ProgramEnvironment(*x_);
        environment.insert(environment.end(), env.begin(), env.end());
        program_ = std::make_unique<Child>(args, environment, folder_);
        auto id =
            RunTool(*x_, {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^plasma( |$)"},
                    folder_);
        window_ = id ? std::stoul(*id) : 0;
        ASSERT_NE(window_, 0u) << "no window: " << program_->Err();
    }

    // The program's window, once it is on the screen.
    unsigned long Window() const { return window_; }

    // A screenshot once the screen shows a picture that fills `expected` and
    // nothing outside it.
    Screenshot ShotShowing(const Box& expected) {
        Screenshot shot;
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto taken = TakeScreenshot(*x_, folder_);
            if (taken) {
                shot = *taken;
                const Box lit = LitArea(shot);
                if (lit.x == expected.x && lit.y == expected.y && lit.width == expected.width &&
                    lit.height == expected.height)
                    break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return shot;
    }

    void Key(const std::string& keys) {
        ASSERT_TRUE(RunTool(*x_, {"xdotool", "key", keys}, folder_));
    }
    bool Tool(const std::vector<std::string>& argv) {
        return RunTool(*x_, argv, folder_).has_value();
    }
    std::string Title() {
        const auto name =
            RunTool(*x_, {"xdotool", "getwindowname", std::to_string(Window())}, folder_);
        return name ? *name : "";
    }
    Screenshot Shot() {
        auto shot = TakeScreenshot(*x_, folder_);
        EXPECT_TRUE(shot.has_value());
        return shot ? *shot : Screenshot{};
    }

    std::string folder_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Child> program_;
    unsigned long window_ = 0;
};

// What fills a screen area: the share of its pixels in plasma's colours, and how
// many different colours there are. The pixels at the seams between enlarged pixels
// are mixes of two of its colours; all the others are its own.
void ExpectPlasmaFills(const Screenshot& shot, const Box& box) {
    static const std::set<std::uint32_t> plasma_colours = PlasmaColours();
    ASSERT_EQ(shot.width > 0, true);
    std::set<std::uint32_t> seen;
    long in_palette = 0;
    for (int y = box.y; y < box.y + box.height; ++y) {
        for (int x = box.x; x < box.x + box.width; ++x) {
            seen.insert(shot.At(x, y));
            in_palette += plasma_colours.count(shot.At(x, y));
        }
    }
    const auto unmixed = [](int source, int target) {
        const auto taps = host::PictureScaler::Taps(source, target);
        return std::count_if(taps.begin(), taps.end(), [](const auto& t) { return t.weight == 0; });
    };
    const long whole = unmixed(320, box.width) * unmixed(200, box.height);
    EXPECT_GE(in_palette * 100, whole * 99) << "colours not of the plasma";
    EXPECT_GT(seen.size(), 100u);
}

// The pixels of a screen area, row by row.
std::vector<std::uint32_t> Area(const Screenshot& shot, const Box& box) {
    std::vector<std::uint32_t> pixels;
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x) pixels.push_back(shot.At(x, y));
    return pixels;
}

void ExpectBlackOutside(const Screenshot& shot, const Box& box) {
    long lit = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if ((x < box.x || x >= box.x + box.width || y < box.y || y >= box.y + box.height) &&
                shot.At(x, y) != 0)
                ++lit;
    EXPECT_EQ(lit, 0);
}

TEST_F(WindowTest, PlasmaFillsItsWindowAt4By3AndAnyKeyButShiftEndsIt) {
    Start(1280, 1024, {"--scale", "2"});
    // 640x480, centred on the screen.
    const Box window{320, 272, 640, 480};
    const Screenshot shot = ShotShowing(window);
    const Box lit = LitArea(shot);
    EXPECT_EQ(lit.x, window.x);
    EXPECT_EQ(lit.y, window.y);
    EXPECT_EQ(lit.width, window.width);
    EXPECT_EQ(lit.height, window.height);
    ExpectPlasmaFills(shot, window);
    ExpectBlackOutside(shot, window);

    // A shift key gives no keystroke to the BIOS, so plasma goes on.
    Key("shift");
    EXPECT_FALSE(program_->WaitExit(1000ms).has_value()) << program_->Err();
    Key("a");
    auto status = program_->WaitExit(10s);
    ASSERT_TRUE(status.has_value()) << "still running 10 s after the key";
    EXPECT_EQ(*status, 0) << program_->Err();
}

TEST_F(WindowTest, FullScreenIs4By3BetweenBlackBars) {
    Start(1600, 900, {"--fullscreen"});
    const Box picture{200, 0, 1200, 900};
    const Screenshot shot = ShotShowing(picture);
    const Box lit = LitArea(shot);
    EXPECT_EQ(lit.x, picture.x);
    EXPECT_EQ(lit.width, picture.width);
    EXPECT_EQ(lit.height, picture.height);
    ExpectPlasmaFills(shot, picture);
    ExpectBlackOutside(shot, picture);
    // Closing the window ends the run at once, as a normal end.
    ASSERT_TRUE(RequestClose(*x_, Window()));
    auto status = program_->WaitExit(5000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << program_->Err();
}

// The hotkeys are the host's: none of them reaches plasma, which would end on any
// keystroke.
TEST_F(WindowTest, HotkeysAreTakenByTheHost) {
    Start(1280, 1024, {"--scale", "2"});
    ShotShowing({320, 272, 640, 480});
    Key("ctrl+F5");
    Key("ctrl+F5");
    Key("ctrl+F7");
    std::this_thread::sleep_for(300ms);
    Key("ctrl+F7");
    Key("ctrl+F10");
    Key("ctrl+F10");
    Key("alt+Return");
    const Box full{0, 32, 1280, 960};
    const Screenshot shot = ShotShowing(full);
    const Box lit = LitArea(shot);
    EXPECT_EQ(lit.y, full.y);
    EXPECT_EQ(lit.height, full.height);
    ExpectPlasmaFills(shot, full);
    EXPECT_TRUE(program_->Running()) << program_->Err();

    // Two screenshots, neither overwriting the other.
    for (const char* name : {"plasma-001.png", "plasma-002.png"}) {
        auto png = host::ReadPng(folder_ + "/" + name);
        ASSERT_TRUE(png.has_value()) << name << "\n" << program_->Err();
        EXPECT_EQ(png->width, 320);
        EXPECT_EQ(png->height, 200);
    }
    // The clip's video is made in the background.
    const auto give_up = std::chrono::steady_clock::now() + 300s;
    while (program_->Err().find("plasma-001.mp4 is ready") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(folder_ + "/plasma-001.mp4")) << program_->Err();
    EXPECT_GT(std::filesystem::file_size(folder_ + "/plasma-001.mp4"), 1000u);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/plasma-003.png"));

    Key("Escape");
    auto status = program_->WaitExit(5000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// Pause stops the picture; Space steps it one refresh, and nothing reaches plasma,
// which would end on any keystroke; Alt+P goes on. Ctrl+F11 and Ctrl+F12 change the
// speed, which the title shows.
TEST_F(WindowTest, PauseStepAndSpeedKeys) {
    Start(1280, 1024, {"--scale", "2"});
    ShotShowing({320, 272, 640, 480});
    // The top half of the picture: the messages go over the bottom.
    const Box top{320, 272, 640, 240};
    const auto settle = [] { std::this_thread::sleep_for(300ms); };

    Key("Pause");
    settle();
    const auto paused = Area(Shot(), top);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(Area(Shot(), top) == paused) << "the picture moved while paused";
    EXPECT_NE(Title().find("paused"), std::string::npos) << Title();

    Key("space");
    settle();
    const auto stepped = Area(Shot(), top);
    EXPECT_FALSE(stepped == paused) << "a step did not move the picture";
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(Area(Shot(), top) == stepped) << "the picture went on after one step";
    EXPECT_TRUE(program_->Running()) << "the step key reached plasma: " << program_->Err();

    Key("alt+p");
    settle();
    const auto going = Area(Shot(), top);
    EXPECT_FALSE(going == stepped) << "Alt+P did not go on";
    settle();
    EXPECT_FALSE(Area(Shot(), top) == going) << "the picture stands after Alt+P";
    EXPECT_EQ(Title().find("paused"), std::string::npos) << Title();

    Key("ctrl+F11");
    settle();
    EXPECT_NE(Title().find("1/2 speed"), std::string::npos) << Title();
    Key("ctrl+F12");
    Key("ctrl+F12");
    settle();
    EXPECT_NE(Title().find("2x speed"), std::string::npos) << Title();
    // Pause again, and on: back to plasma ending on a key.
    Key("Pause");
    Key("Pause");
    EXPECT_TRUE(program_->Running()) << program_->Err();
    const std::string err = program_->Err();
    for (const char* said :
         {"plasma: paused", "plasma: going on", "plasma: 1/2 speed", "plasma: 2x speed"})
        EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << err;
    Key("Escape");
    auto status = program_->WaitExit(5000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// The title says what the run is doing: a replay, with the refresh it has reached and
// the refresh its recording ends after, paused or not, and a recording being written.
TEST_F(WindowTest, TheTitleSaysReplayingPausedAndRecording) {
    const std::string recorded = testing_support::ScratchFolder("window_title_recorded");
    const auto made = testing_support::Run(
        plasma_binary,
        {"--headless", "--frames", "3000", "--record-input", recorded + "/run.replay"});
    ASSERT_EQ(made.status, 0) << made.err;
    Start(1280, 1024, {"--scale", "1", "--input", recorded + "/run.replay", "--record", "run.gif"});
    const std::regex replaying(
        "plasma - replaying refresh ([0-9]+) of 3000( - paused)? - recording");
    // The refresh the title names, once it names one.
    const auto refresh = [&](bool paused) -> long {
        std::smatch m;
        std::string title = Title();
        while (!title.empty() && title.back() == '\n') title.pop_back();
        if (!std::regex_match(title, m, replaying) || m[2].matched != paused) return -1;
        return std::stol(m[1]);
    };
    const auto wait = [&](const std::function<bool()>& holds) {
        for (int attempt = 0; attempt < 150 && !holds(); ++attempt)
            std::this_thread::sleep_for(100ms);
        return holds();
    };
    long first = -1;
    ASSERT_TRUE(wait([&] { return (first = refresh(false)) > 0; })) << Title();
    EXPECT_TRUE(wait([&] { return refresh(false) > first; })) << "the refresh stands: " << Title();
    Key("Pause");
    ASSERT_TRUE(wait([&] { return refresh(true) > 0; })) << Title();
    const long paused_at = refresh(true);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(refresh(true), paused_at) << Title();
    Key("Pause");
    EXPECT_TRUE(wait([&] { return refresh(false) > paused_at; })) << Title();
    ASSERT_TRUE(RequestClose(*x_, Window()));
    EXPECT_EQ(program_->WaitExit(30s).value_or(-1), 0) << program_->Err();
}

// A hotkey's message goes over the picture in the window, in both ways of drawing it,
// while the picture written has none: the screenshot is the window's picture without
// the band. Paused, the picture underneath stays the same.
TEST_F(WindowTest, AMessageShowsOverThePictureButNotInIt) {
    struct Case {
        const char* path;
        const char* scale;
        Box picture;
        std::vector<std::string> env;
    };
    // The renderer on a software OpenGL is slow: a smaller window. Its shaders are
    // compiled by LLVM, which allocates while it holds the unwinder's lock to register
    // their frames; AddressSanitizer's slow unwinding of every allocation would then
    // wait for that lock forever. So that run unwinds fast and leaves the leak check,
    // whose suppressions need the slow stacks, to the surface run.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string fast_unwind = "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                                    ":fast_unwind_on_malloc=1:detect_leaks=0";
    for (const Case& c : {Case{"surface", "3", {160, 152, 960, 720}, {}},
                          Case{"renderer", "2", {320, 272, 640, 480}, {fast_unwind}}}) {
        const std::string_view path = c.path;
        const Box& picture = c.picture;
        SCOPED_TRACE(path);
        std::vector<std::string> env = c.env;
        env.push_back(std::string("MODE13_RENDER=") + c.path);
        Start(1280, 1024, {"--scale", c.scale}, env);
        ShotShowing(picture);
        Key("Pause");
        // The pause's own message lasts about two seconds.
        std::this_thread::sleep_for(2600ms);
        const Screenshot before = Shot();
        ASSERT_GT(before.width, 0);
        const auto next_shot = [&](bool same_as_before) {
            Screenshot shot;
            for (int attempt = 0; attempt < 50; ++attempt) {
                shot = Shot();
                if ((Area(shot, picture) == Area(before, picture)) == same_as_before) break;
                std::this_thread::sleep_for(100ms);
            }
            return shot;
        };
        Key("ctrl+F5");
        const Screenshot with_message = next_shot(false);
        const Screenshot after = next_shot(true);

        // The message changed only a band across the bottom of the picture, a dark band
        // with light text; then it went.
        Box changed{picture.x + picture.width, picture.y + picture.height, 0, 0};
        int bottom = -1, right = -1;
        long light = 0, dark = 0;
        for (int y = 0; y < before.height; ++y) {
            for (int x = 0; x < before.width; ++x) {
                if (with_message.At(x, y) == before.At(x, y)) continue;
                changed.x = std::min(changed.x, x);
                changed.y = std::min(changed.y, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
                const std::uint32_t colour = with_message.At(x, y);
                const std::uint32_t level = colour & 0xFF;
                const bool grey = (colour >> 16) == level && ((colour >> 8) & 0xFF) == level;
                light += grey && level > 200;
                dark += grey && level < 40;
            }
        }
        ASSERT_GE(bottom, 0) << "no message over the picture";
        EXPECT_GE(changed.x, picture.x);
        EXPECT_LE(right, picture.x + picture.width - 1);
        EXPECT_EQ(bottom, picture.y + picture.height - 1);
        EXPECT_GT(changed.y, picture.y + picture.height * 7 / 8) << "more than a band changed";
        EXPECT_GT(light, 200) << "no text on the band";
        EXPECT_GT(dark, light) << "no dark band";
        EXPECT_TRUE(Area(after, picture) == Area(before, picture)) << "the message stayed";

        EXPECT_NE(program_->Err().find("plasma: screenshot plasma-001.png"), std::string::npos)
            << program_->Err();
        const auto png = host::ReadPng(folder_ + "/plasma-001.png");
        ASSERT_TRUE(png.has_value());
        if (path == "surface") {
            // The picture written, drawn as the window draws it, is the window's
            // picture without the band.
            std::vector<std::uint32_t> colours;
            for (std::size_t i = 0; i + 2 < png->palette.size(); i += 3)
                colours.push_back(static_cast<std::uint32_t>(
                    png->palette[i] << 16 | png->palette[i + 1] << 8 | png->palette[i + 2]));
            std::vector<std::uint32_t> drawn(static_cast<std::size_t>(picture.width) *
                                             picture.height);
            host::PictureScaler scaler;
            scaler.DrawSoftened(*png, colours, 0, drawn.data(), picture.width, picture.height,
                                picture.width);
            EXPECT_TRUE(drawn == Area(before, picture)) << "the screenshot is not the picture";
        }
        Key("Pause");
        Key("Escape");
        auto status = program_->WaitExit(5000ms);
        ASSERT_TRUE(status.has_value()) << program_->Err();
        EXPECT_EQ(*status, 0);
    }
}

// plasma never calls the mouse driver: the mouse stays the desktop's, in either mode,
// clicked or not.
TEST_F(WindowTest, PlasmaLeavesTheHostPointerFree) {
    for (const char* mode : {"seamless", "capture"}) {
        SCOPED_TRACE(mode);
        Start(1280, 1024, {"--scale", "2", "--mouse", mode});
        ShotShowing({320, 272, 640, 480});
        for (int round = 0; round < 2; ++round) {
            for (auto [x, y] : {std::pair{640, 512}, std::pair{330, 280}, std::pair{955, 745},
                                std::pair{100, 900}, std::pair{700, 400}}) {
                ASSERT_TRUE(Tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}));
                const auto at = RunTool(*x_, {"xdotool", "getmouselocation"}, folder_);
                ASSERT_TRUE(at.has_value());
                EXPECT_EQ(at->rfind("x:" + std::to_string(x) + " y:" + std::to_string(y) + " ", 0),
                          0u)
                    << *at;
            }
            // Over the picture.
            EXPECT_EQ(PointerGrabbed(*x_), std::optional(false));
            EXPECT_EQ(CursorHidden(*x_), std::optional(false));
            // A click in the window takes no capture.
            ASSERT_TRUE(Tool({"xdotool", "click", "1"}));
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_TRUE(program_->Running()) << program_->Err();
        Key("Escape");
        ASSERT_TRUE(program_->WaitExit(5000ms).has_value());
    }
    const auto bad = testing_support::Run(plasma_binary, {"--mouse", "sideways"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
}

// --scale 8 would make a 2560x1920 window on a 1280x1024 desktop: 4 is the largest
// that fits.
TEST_F(WindowTest, AScaleLargerThanTheDesktopIsReduced) {
    Start(1280, 1024, {"--scale", "8"});
    const Box fitting{0, 32, 1280, 960};
    const Box lit = LitArea(ShotShowing(fitting));
    EXPECT_EQ(lit.width, fitting.width);
    EXPECT_EQ(lit.height, fitting.height);
    const std::string err = program_->Err();
    EXPECT_NE(err.find("--scale 8 is larger than the desktop (1280x1024); using 4\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    Key("Escape");
    ASSERT_TRUE(program_->WaitExit(5000ms).has_value());
}

// The clock follows the host's: 70 refreshes take a second, and a script's key at
// refresh 35 (half a second in) ends the run as a real key does.
TEST_F(WindowTest, TheClockRunsInRealTime) {
    folder_ = testing_support::ScratchFolder("window_real_time");
    const std::string script =
        testing_support::WriteFile(folder_ + "/keys.txt", "@35 key tap Space\n");
    const auto start = std::chrono::steady_clock::now();
    Start(1280, 1024, {"--scale", "1", "--frames", "70"});
    ASSERT_TRUE(program_->WaitExit(10s).has_value());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 70 * 0.014268 * 0.98);
    EXPECT_NE(program_->Err().find("stopped after refresh 70"), std::string::npos)
        << program_->Err();

    const auto scripted = std::chrono::steady_clock::now();
    Start(1280, 1024, {"--scale", "1", "--input", script});
    auto status = program_->WaitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - scripted).count(),
              35 * 0.014268 * 0.98);
}

// One virtual clock in the window and headless: the same options and scripted input
// give the same picture at every refresh, the same standard output and exit status,
// whatever the window's real clock did.
TEST(WindowAndHeadless, TheSameScriptGivesTheSameRun) {
    struct Case {
        const char* name;
        const char* binary;
        const char* script;
        std::vector<std::string> extra;
        int pictures;  // at least
    };
    const Case cases[] = {
        {"plasma",
         MODE13_BINARY_DIR "/plasma/plasma",
         "@25 key down LShift\n@30 key up LShift\n@40 key tap Space\n",
         {},
         39},
        // The help screen, then keys held across many refreshes of the 1000 Hz timer.
        {"spin",
         MODE13_BINARY_DIR "/spin/spin",
         "@30 key tap Enter\n@45 key down Insert\n@80 key up Insert\n@85 key down GreyUp\n"
         "@120 key up GreyUp\n@125 key down Z\n@126 key down X\n@150 key up Z\n"
         "@151 key up X\n@160 key tap Esc\n",
         {},
         150},
        // The right button at the chooser, a mark in cell 5 and a click in cell 1, Esc.
        {"noughts",
         MODE13_BINARY_DIR "/noughts/noughts",
         "@40 mouse down right\n@42 mouse up right\n@120 mouse to 159 100\n"
         "@122 mouse down left\n@125 mouse up left\n@160 mouse move -200 -150\n"
         "@170 mouse down left\n@172 mouse up left\n@220 key down Esc\n@225 key up Esc\n"
         "@400 quit\n",
         {"--dir", MODE13_SOURCE_DIR "/noughts/pictures"},
         220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder =
            testing_support::ScratchFolder(std::string("window_and_headless_") + c.name);
        const std::string script = testing_support::WriteFile(folder + "/script.txt", c.script);
        std::vector<std::string> common = {"--time", "09:30:00", "--input", script};
        common.insert(common.end(), c.extra.begin(), c.extra.end());

        std::vector<std::string> headless_args = {"--headless", "--dump-frames",
                                                  folder + "/headless"};
        headless_args.insert(headless_args.end(), common.begin(), common.end());
        const auto headless = testing_support::Run(c.binary, headless_args);
        ASSERT_EQ(headless.status, 0) << headless.err;

        XServer x(1280, 1024);
        ASSERT_TRUE(x.Ok());
        // The pointer starts in the middle of the screen, over the window: away from
        // it, no host motion reaches the program.
        ASSERT_TRUE(RunTool(x, {"xdotool", "mousemove", "0", "0"}, folder));
        std::vector<std::string> window_args = {c.binary, "--scale", "1", "--dump-frames",
                                                folder + "/window"};
        window_args.insert(window_args.end(), common.begin(), common.end());
        const char* asan = std::getenv("ASAN_OPTIONS");
        Child window(window_args,
                     {x.DisplayEnv(),
                      "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                          ":fast_unwind_on_malloc=0",
                      "LSAN_OPTIONS=suppressions=" MODE13_SOURCE_DIR
                      "/common/host/window/tests/lsan_suppressions.txt"},
                     folder);
        const auto status = window.WaitExit(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << "the window run did not end";
        EXPECT_EQ(*status, headless.status) << window.Err();
        EXPECT_EQ(window.Out(), headless.out);

        int compared = 0;
        for (int k = 1;; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "/%06d.png", k);
            const auto a = host::ReadPng(folder + "/headless" + name);
            const auto b = host::ReadPng(folder + "/window" + name);
            ASSERT_EQ(a.has_value(), b.has_value()) << "refresh " << k << " is in one run only";
            if (!a) break;
            ASSERT_TRUE(*a == *b) << "refresh " << k << " differs";
            ++compared;
        }
        EXPECT_GE(compared, c.pictures);
    }
}

// A signal ends a window's run as it does a headless one: the recording is finished
// and the status says which signal it was.
TEST_F(WindowTest, ASignalFinishesTheRecordingAndGivesItsStatus) {
    Start(1280, 1024, {"--scale", "1", "--record", "run.gif"});
    std::this_thread::sleep_for(700ms);
    program_->Signal(SIGTERM);
    const auto status = program_->WaitExit(5000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 143) << program_->Err();
    EXPECT_GT(std::filesystem::file_size(folder_ + "/run.gif"), 1000u);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/plasma-001.gif"));
}

// xdotool types a key's press and release at once, as no keyboard does: each press
// is held for the PC one refresh, so fire's read of its port sees Esc and spin's wait
// at its help screen sees Enter (then Esc ends it).
TEST(WindowKeys, TapsOfNoLengthReachThePrograms) {
    XServer x(1280, 1024);
    ASSERT_TRUE(x.Ok());
    struct Case {
        const char* program;
        const char* binary;
        std::vector<const char*> keys;
    };
    const Case cases[] = {
        {"fire", MODE13_BINARY_DIR "/fire/fire", {"Escape"}},
        {"spin", MODE13_BINARY_DIR "/spin/spin", {"Return", "Escape"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string folder =
            testing_support::ScratchFolder(std::string("window_taps_") + c.program);
        Child program({c.binary, "--scale", "1", "--dump-frames", folder + "/frames"},
                      ProgramEnvironment(x), folder);
        ASSERT_TRUE(RunTool(x,
                            {"xdotool", "search", "--sync", "--onlyvisible", "--name",
                             std::string("^") + c.program + "$"},
                            folder));
        for (const char* key : c.keys) {
            std::this_thread::sleep_for(1s);
            ASSERT_TRUE(program.Running()) << "ended before " << key << ": " << program.Err();
            ASSERT_TRUE(RunTool(x, {"xdotool", "key", key}, folder));
        }
        const auto status = program.WaitExit(30s);
        ASSERT_TRUE(status.has_value()) << "still running after the keys";
        EXPECT_EQ(*status, 0) << program.Err();
        // spin showed its graphics after the Enter.
        const auto last = host::ReadPng(folder + "/frames/" + [&] {
            int n = 0;
            for ([[maybe_unused]] const auto& e :
                 std::filesystem::directory_iterator(folder + "/frames"))
                ++n;
            char name[16];
            std::snprintf(name, sizeof name, "%06d.png", n);
            return std::string(name);
        }());
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->width, 320);
    }
}

TEST(WindowWithoutDisplay, SaysSoInOneLineAndHowToRunHeadless) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const auto result = testing_support::Run(plasma_binary, {});
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.empty());
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_NE(result.err.find("--headless"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace window_testing
