// plasma in a real SDL window on a private X server, driven with xdotool and seen
// through screenshots of the server's screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "common/host/files/png_writer.h"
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
    void Start(int screen_width, int screen_height, std::vector<std::string> args) {
        folder_ = testing_support::ScratchFolder(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        x_ = std::make_unique<XServer>(screen_width, screen_height);
        ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
        args.insert(args.begin(), plasma_binary);
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The display libraries keep some allocations to the end; full stacks let the
        // suppressions find them.
        program_ = std::make_unique<Child>(
            args,
            std::vector<std::string>{x_->DisplayEnv(),
                                     "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                                         ":fast_unwind_on_malloc=0",
                                     "LSAN_OPTIONS=suppressions=" MODE13_SOURCE_DIR
                                     "/common/host/window/tests/lsan_suppressions.txt"},
            folder_);
        ASSERT_NE(Window(), 0u) << "no window: " << program_->Err();
    }

    // The program's window, once it is on the screen.
    unsigned long Window() {
        auto id =
            RunTool(*x_, {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^plasma( |$)"},
                    folder_);
        return id ? std::stoul(*id) : 0;
    }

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

    std::string folder_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Child> program_;
};

// What fills a screen area: the share of its pixels in plasma's colours, and how
// many different colours there are.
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
    const long total = static_cast<long>(box.width) * box.height;
    EXPECT_GE(in_palette * 100, total * 99) << "colours not of the plasma";
    EXPECT_GT(seen.size(), 100u);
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
    const auto pressed = std::chrono::steady_clock::now();
    Key("a");
    auto status = program_->WaitExit(1000ms);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - pressed);
    ASSERT_TRUE(status.has_value()) << "still running 1 s after the key";
    EXPECT_EQ(*status, 0) << program_->Err();
    EXPECT_LT(took.count(), 1000);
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
    EXPECT_GT(std::filesystem::file_size(folder_ + "/plasma-001.mp4"), 1000u);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/plasma-003.png"));

    Key("Escape");
    auto status = program_->WaitExit(5000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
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
