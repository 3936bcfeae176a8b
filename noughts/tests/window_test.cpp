// noughts in a real window on a private X server: the right button picks the game
// against the computer, a left click places the player's mark, and the window shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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

// Pixels of a board rectangle that are the player's red.
int RedPixels(const Screenshot& shot, const Box& board_rect) {
    int red = 0;
    for (int y = board_rect.y; y < board_rect.y + board_rect.height; ++y) {
        for (int x = board_rect.x; x < board_rect.x + board_rect.width; ++x) {
            const std::uint32_t c = shot.At(window_x + static_cast<int>(x * scale_x),
                                            window_y + static_cast<int>(y * scale_y));
            const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 0xFF),
                      b = static_cast<int>(c & 0xFF);
            if (r > 150 && g < 110 && b < 110) ++red;
        }
    }
    return red;
}

// Pixels of a board rectangle in the cells' light colour.
int CellPixels(const Screenshot& shot, const Box& board_rect) {
    int cell = 0;
    for (int y = board_rect.y; y < board_rect.y + board_rect.height; ++y) {
        for (int x = board_rect.x; x < board_rect.x + board_rect.width; ++x) {
            const std::uint32_t c = shot.At(window_x + static_cast<int>(x * scale_x),
                                            window_y + static_cast<int>(y * scale_y));
            if ((c >> 16) > 200 && ((c >> 8) & 0xFF) > 190 && (c & 0xFF) > 160) ++cell;
        }
    }
    return cell;
}

// The part of each cell left of where the pointer is drawn at (159, 100).
Box CellLeft(int cell) {
    const int column = (cell - 1) % 3, row = (cell - 1) / 3;
    return {86 + 48 * column, 51 + 40 * row, 22, 38};
}

TEST(NoughtsWindow, RightButtonThenAClickShowsTheMarkInTheCell) {
    const std::string folder = testing_support::ScratchFolder("noughts_window");
    window_testing::XServer x(1280, 1024);
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    const char* asan = std::getenv("ASAN_OPTIONS");
    window_testing::Child game(
        {noughts_binary, "--dir", MODE13_SOURCE_DIR "/noughts/pictures", "--scale", "2", "--time",
         "12:00:00"},
        {x.DisplayEnv(),
         "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":fast_unwind_on_malloc=0",
         "LSAN_OPTIONS=suppressions=" MODE13_SOURCE_DIR
         "/common/host/window/tests/lsan_suppressions.txt"},
        folder);
    auto tool = [&](std::vector<std::string> argv) {
        return window_testing::RunTool(x, argv, folder);
    };
    ASSERT_TRUE(tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^noughts$"}))
        << game.Err();
    ASSERT_TRUE(tool({"xdotool", "mousemove", "640", "512"}));
    auto shot = window_testing::TakeScreenshot(x, folder);
    // A screenshot once `shows` holds of it, or the last one after about `seconds`.
    auto wait_for = [&](auto shows, double seconds) {
        for (int attempt = 0; attempt < seconds * 10; ++attempt) {
            shot = window_testing::TakeScreenshot(x, folder);
            if (shot && shows(*shot)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    // A press held for a moment, as a hand gives it.
    auto click = [&](const char* button) {
        ASSERT_TRUE(tool({"xdotool", "mousedown", button}));
        std::this_thread::sleep_for(150ms);
        ASSERT_TRUE(tool({"xdotool", "mouseup", button}));
    };
    auto board_shown = [](const Screenshot& s) {
        return CellPixels(s, CellLeft(1)) > 600 && CellPixels(s, CellLeft(9)) > 600;
    };
    auto chooser_shown = [](const Screenshot& s) {
        const Box lit = window_testing::LitArea(s);
        return lit.x == window_x && lit.y == window_y && lit.width == 640 && lit.height == 480;
    };
    ASSERT_TRUE(wait_for(chooser_shown, 10)) << "no chooser: " << game.Err();

    // The right button: one player against the computer. A window that did not have
    // the mouse yet takes the first click for itself.
    click("3");
    if (!wait_for(board_shown, 3)) click("3");
    ASSERT_TRUE(wait_for(board_shown, 3)) << "the board is not on the screen";
    for (int cell = 1; cell <= 9; ++cell) {
        EXPECT_GT(CellPixels(*shot, CellLeft(cell)), 600) << "cell " << cell << " is not empty";
        EXPECT_EQ(RedPixels(*shot, CellLeft(cell)), 0) << "cell " << cell;
    }

    // The mouse has not moved since the chooser left it at (159, 100): cell 5.
    click("1");
    EXPECT_TRUE(wait_for([](const Screenshot& s) { return RedPixels(s, CellLeft(5)) > 50; }, 3))
        << "no mark in cell 5";
    for (int cell : {1, 2, 3, 4, 6, 7, 8, 9})
        EXPECT_EQ(RedPixels(*shot, CellLeft(cell)), 0) << "cell " << cell;

    // Esc fades out, and the farewell banner stays in the window, as it stayed on the
    // DOS screen, until a key.
    ASSERT_TRUE(tool({"xdotool", "key", "Escape"}));
    auto banner_shown = [](const Screenshot& s) {
        // Light grey text on black in the top rows of the 4:3 picture.
        int grey = 0;
        for (int row = window_y; row < window_y + 40; ++row)
            for (int column = window_x; column < window_x + 640; ++column) {
                const std::uint32_t c = s.At(column, row);
                if ((c & 0xFF) > 120 && ((c >> 16) & 0xFF) > 120) ++grey;
            }
        return grey > 200;
    };
    EXPECT_TRUE(wait_for(banner_shown, 5)) << "no banner in the window";
    EXPECT_FALSE(game.WaitExit(500ms).has_value()) << "it closed at the banner";
    ASSERT_TRUE(tool({"xdotool", "key", "space"}));
    auto status = game.WaitExit(5000ms);
    ASSERT_TRUE(status.has_value()) << "still running after a key at the banner";
    EXPECT_EQ(*status, 0) << game.Err();
    EXPECT_NE(game.Out().find("noughts"), std::string::npos) << "the farewell banner";
}

}  // namespace
