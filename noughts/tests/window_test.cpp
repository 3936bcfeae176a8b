// noughts in a real window on a private X server: the right button picks the game
// against the computer, a left click places the player's mark, and the window shows it;
// the game's pointer goes where the host cursor goes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
        game_ = std::make_unique<window_testing::Child>(
            std::vector<std::string>{noughts_binary, "--dir", MODE13_SOURCE_DIR "/noughts/pictures",
                                     "--scale", "2", "--time", "12:00:00"},
            window_testing::ProgramEnvironment(x_), folder_);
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
    // A screenshot once `shows` holds of it, or the last one after about `seconds`.
    template <typename Shows>
    bool WaitFor(Shows shows, double seconds) {
        for (int attempt = 0; attempt < seconds * 10; ++attempt) {
            shot_ = window_testing::TakeScreenshot(x_, folder_);
            if (shot_ && shows(*shot_)) return true;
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
    ASSERT_TRUE(WaitFor(ChooserShown, 10)) << "no chooser: " << game_->Err();

    // The right button: one player against the computer. The click is the program's
    // at once: no click is taken to capture the mouse.
    Click("3");
    ASSERT_TRUE(WaitFor(BoardShown, 3)) << "the board is not on the screen";
    for (int cell = 1; cell <= 9; ++cell) {
        EXPECT_GT(CellPixels(*shot_, CellLeft(cell)), 600) << "cell " << cell << " is not empty";
        EXPECT_EQ(RedPixels(*shot_, CellLeft(cell)), 0) << "cell " << cell;
    }

    // The mouse has not moved since the chooser left it at (159, 100): cell 5.
    Click("1");
    EXPECT_TRUE(WaitFor([](const Screenshot& s) { return RedPixels(s, CellLeft(5)) > 50; }, 3))
        << "no mark in cell 5";
    for (int cell : {1, 2, 3, 4, 6, 7, 8, 9})
        EXPECT_EQ(RedPixels(*shot_, CellLeft(cell)), 0) << "cell " << cell;

    // Esc fades out, and the farewell banner stays in the window, as it stayed on the
    // DOS screen, until a key.
    ASSERT_TRUE(Tool({"xdotool", "key", "Escape"}));
    EXPECT_TRUE(WaitFor(BannerShown, 5)) << "no banner in the window";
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
    ASSERT_TRUE(WaitFor(ChooserShown, 10)) << "no chooser: " << game_->Err();
    // A zero-length click: the left button, two players.
    ASSERT_TRUE(Tool({"xdotool", "click", "1"}));
    ASSERT_TRUE(WaitFor(BoardShown, 3)) << "the board is not on the screen";

    // Cell 9, far from where the chooser left the pointer, then cell 5.
    const auto [x9, y9] = CellCentre(9);
    ASSERT_TRUE(MoveTo(x9, y9));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(Tool({"xdotool", "click", "1"}));
    // The first player's ring.
    EXPECT_TRUE(WaitFor([](const Screenshot& s) { return BluePixels(s, CellLeft(9)) > 50; }, 3))
        << "no mark in cell 9: " << game_->Err();
    const auto [x5, y5] = CellCentre(5);
    ASSERT_TRUE(MoveTo(x5, y5));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(window_testing::CursorHidden(x_), std::optional(true)) << "over the board";
    ASSERT_TRUE(Tool({"xdotool", "click", "1"}));
    // The second player's cross.
    EXPECT_TRUE(WaitFor([](const Screenshot& s) { return RedPixels(s, CellLeft(5)) > 50; }, 3))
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
    ASSERT_TRUE(WaitFor(BannerShown, 5)) << "no banner in the window";
    ASSERT_TRUE(MoveTo(60, 60));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(window_testing::CursorHidden(x_), std::optional(false)) << "over the banner";
    EXPECT_TRUE(game_->Running()) << "it closed at the banner";
    ASSERT_TRUE(Tool({"xdotool", "click", "1"}));
    const auto status = game_->WaitExit(5000ms);
    ASSERT_TRUE(status.has_value()) << "still running after a click at the banner";
    EXPECT_EQ(*status, 0) << game_->Err();
}

}  // namespace
