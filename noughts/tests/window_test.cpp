// noughts in a real window on a private X server: the right button picks the game
// against the computer, a left click places the player's mark, and the window shows it;
// the game's pointer goes where the host cursor goes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/host/files/png_writer.h"
#include "common/host/window/tests/x_session.h"
#include "common/tests/run_program.h"

namespace {

using namespace std::chrono_literals;
using window_testing::Box;
using window_testing::Screenshot;

const std::string noughts_binary = MODE13_BINARY_DIR "/noughts/noughts";

// A 640x480 window centred on a 1280x1024 screen: 320x200 at 2 by 2.4.
constexpr int window_x = 320, window_y = 272;
constexpr double scale_x = 2.0, scale_y = 2.4;

// Pixels of a board rectangle, one for each picture pixel, for which `is` holds of the
// red, green and blue of the screen.
template <typename Is>
int Pixels(const Screenshot& shot, const Box& board_rect, Is is) {
    int count = 0;
    for (int y = board_rect.y; y < board_rect.y + board_rect.height; ++y) {
        for (int x = board_rect.x; x < board_rect.x + board_rect.width; ++x) {
            const std::uint32_t c = shot.At(window_x + static_cast<int>(x * scale_x),
                                            window_y + static_cast<int>(y * scale_y));
            count += is(static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF),
                        static_cast<int>(c & 0xFF));
        }
    }
    return count;
}

// The red of the cross, the blue of the ring, and the cells' light colour.
int RedPixels(const Screenshot& shot, const Box& board_rect) {
    return Pixels(shot, board_rect,
                  [](int r, int g, int b) { return r > 150 && g < 110 && b < 110; });
}
int BluePixels(const Screenshot& shot, const Box& board_rect) {
    return Pixels(shot, board_rect, [](int r, int, int b) { return b > 150 && r < 110; });
}
int CellPixels(const Screenshot& shot, const Box& board_rect) {
    return Pixels(shot, board_rect,
                  [](int r, int g, int b) { return r > 200 && g > 190 && b > 160; });
}

// The part of each cell left of where the pointer is drawn at (159, 100).
Box CellLeft(int cell) {
    const int column = (cell - 1) % 3, row = (cell - 1) / 3;
    return {86 + 48 * column, 51 + 40 * row, 22, 38};
}

// The centre of a cell, in picture pixels.
std::pair<int, int> CellCentre(int cell) {
    const int column = (cell - 1) % 3, row = (cell - 1) / 3;
    return {86 + 48 * column + 23, 51 + 40 * row + 19};
}

// The game in a 640x480 window on a private X server, its screen seen in screenshots.
class NoughtsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testing_support::ScratchFolder(
            std::string("noughts_window_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(x_.Ok()) << "Xvfb did not start";
    }
    void Start(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{
            noughts_binary, "--dir",   MODE13_SOURCE_DIR "/noughts/pictures", "--scale", "2",
            "--time",       "12:00:00"};
        args.insert(args.end(), extra.begin(), extra.end());
        game_ = std::make_unique<window_testing::Child>(
            args, window_testing::ProgramEnvironment(x_), folder_);
        ASSERT_TRUE(Tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^noughts$"}))
            << game_->Err();
    }

    bool Tool(const std::vector<std::string>& argv) {
        return window_testing::RunTool(x_, argv, folder_).has_value();
    }
    // The pointer to the middle of a picture pixel on the screen.
    bool MoveTo(int picture_x, int picture_y) {
        return Tool({"xdotool", "mousemove",
                     std::to_string(window_x + static_cast<int>(picture_x * scale_x) + 1),
                     std::to_string(window_y + static_cast<int>(picture_y * scale_y) + 1)});
    }
    // A screenshot once `shows` holds of it, or the last one after some `seconds`
    // (generous: a loaded machine draws late).
    template <typename Shows>
    bool WaitFor(Shows shows, double seconds) {
        for (int attempt = 0; attempt < seconds * 10; ++attempt) {
            shot_ = window_testing::TakeScreenshot(x_, folder_);
            if (shot_ && shows(*shot_)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Whether the game's window has this title within some `seconds`.
    bool WaitTitle(const std::string& title, double seconds) {
        for (int attempt = 0; attempt < seconds * 10; ++attempt) {
            if (Tool({"xdotool", "search", "--name", "^" + title + "$"})) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // A press held for a moment, as a hand gives it.
    void Click(const char* button) {
        ASSERT_TRUE(Tool({"xdotool", "mousedown", button}));
        std::this_thread::sleep_for(150ms);
        ASSERT_TRUE(Tool({"xdotool", "mouseup", button}));
    }
    static bool BoardShown(const Screenshot& s) {
        return CellPixels(s, CellLeft(1)) > 600 && CellPixels(s, CellLeft(9)) > 600;
    }
    // The farewell banner: light grey text on black in the top rows of the picture.
    static bool BannerShown(const Screenshot& s) {
        int grey = 0;
        for (int row = window_y; row < window_y + 40; ++row)
            for (int column = window_x; column < window_x + 640; ++column) {
                const std::uint32_t c = s.At(column, row);
                if ((c & 0xFF) > 120 && ((c >> 16) & 0xFF) > 120) ++grey;
            }
        return grey > 200;
    }
    static bool ChooserShown(const Screenshot& s) {
        const Box lit = window_testing::LitArea(s);
        return lit.x == window_x && lit.y == window_y && lit.width == 640 && lit.height == 480;
    }

    std::string folder_;
    window_testing::XServer x_{1280, 1024};
    std::unique_ptr<window_testing::Child> game_;
    std::optional<Screenshot> shot_;
};

TEST_F(NoughtsWindow, RightButtonThenAClickShowsTheMarkInTheCell) {
    ASSERT_TRUE(Tool({"xdotool", "mousemove", "640", "512"}));
    Start();
    ASSERT_TRUE(WaitFor(ChooserShown, 20)) << "no chooser: " << game_->Err();

    // The right button: one player against the computer. The click is the program's
    // at once: no click is taken to capture the mouse.
    Click("3");
    ASSERT_TRUE(WaitFor(BoardShown, 15)) << "the board is not on the screen";
    for (int cell = 1; cell <= 9; ++cell) {
        EXPECT_GT(CellPixels(*shot_, CellLeft(cell)), 600) << "cell " << cell << " is not empty";
        EXPECT_EQ(RedPixels(*shot_, CellLeft(cell)), 0) << "cell " << cell;
    }

    // The cursor has not moved from the middle of the window, where the chooser's
    // (159, 100) is too: cell 5.
    Click("1");
    EXPECT_TRUE(WaitFor([](const Screenshot& s) { return RedPixels(s, CellLeft(5)) > 50; }, 15))
        << "no mark in cell 5";
    for (int cell : {1, 2, 3, 4, 6, 7, 8, 9})
        EXPECT_EQ(RedPixels(*shot_, CellLeft(cell)), 0) << "cell " << cell;

    // Esc fades out, and the farewell banner stays in the window, as it stayed on the
    // DOS screen, until a key.
    ASSERT_TRUE(Tool({"xdotool", "key", "Escape"}));
    EXPECT_TRUE(WaitFor(BannerShown, 15)) << "no banner in the window";
    EXPECT_FALSE(game_->WaitExit(500ms).has_value()) << "it closed at the banner";
    ASSERT_TRUE(Tool({"xdotool", "key", "space"}));
    auto status = game_->WaitExit(5000ms);
    ASSERT_TRUE(status.has_value()) << "still running after a key at the banner";
    EXPECT_EQ(*status, 0) << game_->Err();
    EXPECT_NE(game_->Out().find("noughts"), std::string::npos) << "the farewell banner";
}

// Seamless: the program's pointer is wherever the host cursor is over the picture, so
// absolute moves (a tablet, a remote desktop) and clicks without any length place the
// marks; the cursor is hidden only where the program's pointer can follow it. The two
// players' game, so that every mark is the test's.
TEST_F(NoughtsWindow, ThePointerFollowsTheCursorAndZeroLengthClicksPlay) {
    Start();
    ASSERT_TRUE(WaitFor(ChooserShown, 20)) << "no chooser: " << game_->Err();
    // A zero-length click: the left button, two players.
    ASSERT_TRUE(Tool({"xdotool", "click", "1"}));
    ASSERT_TRUE(WaitFor(BoardShown, 15)) << "the board is not on the screen";

    // Cell 9, far from where the chooser left the pointer, then cell 5.
    const auto [x9, y9] = CellCentre(9);
    ASSERT_TRUE(MoveTo(x9, y9));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(Tool({"xdotool", "click", "1"}));
    // The first player's ring.
    EXPECT_TRUE(WaitFor([](const Screenshot& s) { return BluePixels(s, CellLeft(9)) > 50; }, 15))
        << "no mark in cell 9: " << game_->Err();
    const auto [x5, y5] = CellCentre(5);
    ASSERT_TRUE(MoveTo(x5, y5));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(window_testing::CursorHidden(x_), std::optional(true)) << "over the board";
    ASSERT_TRUE(Tool({"xdotool", "click", "1"}));
    // The second player's cross.
    EXPECT_TRUE(WaitFor([](const Screenshot& s) { return RedPixels(s, CellLeft(5)) > 50; }, 15))
        << "no mark in cell 5";
    for (int cell : {1, 2, 3, 4, 6, 7, 8})
        EXPECT_GT(CellPixels(*shot_, CellLeft(cell)), 600) << "cell " << cell << " is not empty";

    // The game's pointer reaches columns 2 to 299 and rows 0 to 180: past them, and
    // over the bars, the cursor is the desktop's.
    for (auto [x, y] : {std::pair{310, 100}, std::pair{150, 190}}) {
        ASSERT_TRUE(MoveTo(x, y));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(window_testing::CursorHidden(x_), std::optional(false)) << x << "," << y;
    }
    ASSERT_TRUE(Tool({"xdotool", "mousemove", "640", "200"}));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(window_testing::CursorHidden(x_), std::optional(false)) << "above the window";

    // Ctrl+F10 to capture and back, each saying so.
    ASSERT_TRUE(Tool({"xdotool", "key", "ctrl+F10"}));
    ASSERT_TRUE(Tool({"xdotool", "key", "ctrl+F10"}));
    std::this_thread::sleep_for(200ms);
    const std::string err = game_->Err();
    EXPECT_NE(err.find("noughts: mouse: captured"), std::string::npos) << err;
    EXPECT_NE(err.find("noughts: mouse: seamless"), std::string::npos) << err;
    EXPECT_TRUE(game_->Running()) << err;

    // The text screen the game leaves is not the mouse driver's: the cursor is the
    // desktop's over it, and a click ends it.
    ASSERT_TRUE(MoveTo(100, 100));
    ASSERT_TRUE(Tool({"xdotool", "key", "Escape"}));
    ASSERT_TRUE(WaitFor(BannerShown, 15)) << "no banner in the window";
    ASSERT_TRUE(MoveTo(60, 60));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(window_testing::CursorHidden(x_), std::optional(false)) << "over the banner";
    EXPECT_TRUE(game_->Running()) << "it closed at the banner";
    ASSERT_TRUE(Tool({"xdotool", "click", "1"}));
    const auto status = game_->WaitExit(5000ms);
    ASSERT_TRUE(status.has_value()) << "still running after a click at the banner";
    EXPECT_EQ(*status, 0) << game_->Err();
}

// The chooser puts the game's pointer at (159, 100) while the cursor rests over cell
// 9 from the start: a click without moving marks cell 9, where the player sees the
// cursor, not the middle cell.
TEST_F(NoughtsWindow, AClickWithoutMovingLandsUnderTheCursor) {
    ASSERT_TRUE(MoveTo(CellCentre(9).first, CellCentre(9).second));
    Start();
    ASSERT_TRUE(WaitFor(ChooserShown, 20)) << "no chooser: " << game_->Err();
    // Two players: every mark is the test's.
    Click("1");
    ASSERT_TRUE(WaitFor(BoardShown, 15)) << "the board is not on the screen";
    Click("1");
    EXPECT_TRUE(WaitFor(
        [](const Screenshot& s) {
            return RedPixels(s, CellLeft(9)) + BluePixels(s, CellLeft(9)) > 50;
        },
        15))
        << "no mark in cell 9: " << game_->Err();
    EXPECT_GT(CellPixels(*shot_, CellLeft(5)), 600) << "a mark in cell 5";
    ASSERT_TRUE(Tool({"xdotool", "key", "Escape"}));
    ASSERT_TRUE(WaitFor(BannerShown, 15));
    ASSERT_TRUE(Tool({"xdotool", "key", "space"}));
    EXPECT_EQ(game_->WaitExit(30s).value_or(-1), 0) << game_->Err();
}

// A press and release that both fall between two polls are missed, as on the PC: an
// Esc of a tenth of a second while a button is held (the release wait reads only the
// mouse) does not end the game, which goes on to the next click.
TEST_F(NoughtsWindow, AShortEscWhileAButtonIsHeldIsMissed) {
    Start({"--disk-speed", "instant"});
    ASSERT_TRUE(WaitFor(ChooserShown, 20)) << "no chooser: " << game_->Err();
    Click("1");
    ASSERT_TRUE(WaitFor(BoardShown, 15)) << "the board is not on the screen";
    ASSERT_TRUE(MoveTo(CellCentre(1).first, CellCentre(1).second));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(Tool({"xdotool", "mousedown", "1"}));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(Tool({"xdotool", "keydown", "Escape"}));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(Tool({"xdotool", "keyup", "Escape"}));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(Tool({"xdotool", "mouseup", "1"}));
    ASSERT_TRUE(MoveTo(CellCentre(2).first, CellCentre(2).second));
    std::this_thread::sleep_for(200ms);
    Click("1");
    EXPECT_TRUE(WaitFor(
        [](const Screenshot& s) {
            return RedPixels(s, CellLeft(2)) + BluePixels(s, CellLeft(2)) > 50;
        },
        15))
        << "the game did not go on to cell 2: " << game_->Err();
    EXPECT_TRUE(game_->Running());
    EXPECT_EQ(game_->Out(), "") << "the banner: the Esc ended the game";
}

// The farewell banner stays until a key, and the title says so: a hotkey does its work
// there (Ctrl+F5 saves the banner's picture), a modifier alone does nothing, the hotkey's message
// goes after its time, and then a plain key ends the run.
TEST_F(NoughtsWindow, TheEndScreenTakesHotkeysAndEndsOnAPlainKey) {
    Start({"--disk-speed", "instant"});
    ASSERT_TRUE(WaitFor(ChooserShown, 20)) << "no chooser: " << game_->Err();
    ASSERT_TRUE(Tool({"xdotool", "key", "Escape"}));
    ASSERT_TRUE(WaitFor(BannerShown, 15)) << "no banner in the window";
    // The title says that the program has ended and what ends the screen.
    EXPECT_TRUE(WaitTitle("noughts - ended: a key closes", 15)) << game_->Err();
    // The band across the bottom of the picture, where messages go; the banner's text
    // and its cursor are far above it.
    const Box band{window_x, window_y + 420, 640, 60};
    const auto Band = [&](const Screenshot& shot) {
        std::vector<std::uint32_t> pixels;
        for (int y = band.y; y < band.y + band.height; ++y)
            for (int x = band.x; x < band.x + band.width; ++x) pixels.push_back(shot.At(x, y));
        return pixels;
    };
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(WaitFor([](const Screenshot&) { return true; }, 1));
    const auto quiet = Band(*shot_);
    for (const char* modifier : {"ctrl", "shift", "alt", "super"})
        ASSERT_TRUE(Tool({"xdotool", "key", modifier}));
    ASSERT_TRUE(Tool({"xdotool", "key", "ctrl+F5"}));
    EXPECT_TRUE(WaitFor([&](const Screenshot& s) { return Band(s) != quiet; }, 15))
        << "no message over the banner";
    EXPECT_TRUE(WaitFor([&](const Screenshot& s) { return Band(s) == quiet; }, 15))
        << "the message stayed over the banner";
    EXPECT_TRUE(game_->Running()) << "a hotkey or a modifier ended the end screen";
    const auto banner = host::ReadPng(folder_ + "/noughts-001.png");
    ASSERT_TRUE(banner.has_value()) << game_->Err();
    EXPECT_EQ(banner->width, 720);
    EXPECT_EQ(banner->height, 400);
    ASSERT_TRUE(Tool({"xdotool", "key", "x"}));
    EXPECT_EQ(game_->WaitExit(30s).value_or(-1), 0) << game_->Err();
}

// The gestures of common/tests/same_gestures.txt, made with xdotool, record the events
// the file lists; the page's test makes the same gestures with puppeteer and must
// record the same.
TEST_F(NoughtsWindow, TheSameGesturesRecordTheSameScriptAsThePage) {
    // From outside the window, as a page's pointer starts unknown.
    ASSERT_TRUE(Tool({"xdotool", "mousemove", "0", "0"}));
    Start({"--disk-speed", "instant"});
    std::vector<std::string> expected;
    std::istringstream lines(
        testing_support::ReadFile(MODE13_SOURCE_DIR "/common/tests/same_gestures.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what.empty() || what[0] == '#') continue;
        if (what == "=") {
            expected.push_back(line.substr(2));
        } else if (what == "wait") {
            int ms = 0;
            words >> ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else if (what == "move") {
            int x = 0, y = 0;
            words >> x >> y;
            ASSERT_TRUE(MoveTo(x, y));
        } else if (what == "down" || what == "up") {
            std::string button;
            words >> button;
            ASSERT_TRUE(Tool({"xdotool", what == "down" ? "mousedown" : "mouseup",
                              button == "left" ? "1" : "3"}));
        } else if (what == "key") {
            std::string keys;
            words >> keys;
            ASSERT_TRUE(Tool({"xdotool", "key", keys}));
        } else if (what == "save") {
            ASSERT_TRUE(Tool({"xdotool", "key", "ctrl+F8"}));
        } else {
            FAIL() << "not a gesture: " << line;
        }
    }
    const std::string saved = testing_support::ReadFile(folder_ + "/noughts-001.replay");
    ASSERT_FALSE(saved.empty()) << game_->Err();
    std::vector<std::string> recorded;
    std::istringstream events(saved);
    for (std::string line; std::getline(events, line);) {
        const auto us = line.find("us ");
        if (line.starts_with("@") && us != std::string::npos &&
            (line.compare(us + 3, 6, "mouse ") == 0 || line.compare(us + 3, 4, "key ") == 0))
            recorded.push_back(line.substr(us + 3));
    }
    EXPECT_EQ(recorded, expected) << saved;
    ASSERT_TRUE(Tool({"xdotool", "key", "space"}));
    EXPECT_EQ(game_->WaitExit(30s).value_or(-1), 0) << game_->Err();
}

}  // namespace
