// DrawScores: three-digit counters from the glyph sheet, in both planes, at their
// nine places and nowhere else.
#include <gtest/gtest.h>

#include <cstring>

#include "noughts/gif_loader.h"
#include "noughts/tests/game_fixture.h"

namespace noughts_testing {
namespace {

// A counter's value and the number its three digits read as. The two differ above 999.
struct Shown {
    std::uint16_t value;
    int shown;
};
void PrintTo(const Shown& s, std::ostream* os) {
    *os << s.value;
}

class ScoresTest : public GameTest, public ::testing::WithParamInterface<Shown> {};

// Draws each value in each of the three counters in turn, then compares the screen and
// PictureBuffer digit by digit and as whole planes.
TEST_P(ScoresTest, EachCounterShowsThreeDigitsInBothPlanes) {
    const Shown s = GetParam();
    // The value goes to one counter at a time, the others keep showing 000.
    for (std::size_t which = 0; which < 3; ++which) {
        // Both planes start clean in every round, so digits left from the round before cannot pass
        // for newly drawn ones.
        std::memcpy(Screen(), clean_board.data(), clean_board.size());
        std::memcpy(noughts::PictureBuffer, clean_board.data(), clean_board.size());
        noughts::ScoreOne = which == 0 ? s.value : 0;
        noughts::ScoreTwo = which == 1 ? s.value : 0;
        noughts::GameCount = which == 2 ? s.value : 0;
        noughts::DrawScores(noughts::ScoreOne, noughts::ScoreTwo, noughts::GameCount);
        // In the same order as which: 0 is ScoreOne, 1 is ScoreTwo and 2 is GameCount.
        const std::size_t places[] = {score_one_at, score_two_at, game_count_at};
        for (std::size_t k = 0; k < 3; ++k) {
            const int expected = k == which ? s.shown : 0;
            EXPECT_EQ(ShownCounter(Screen(), sheet.data(), places[k]), expected)
                << s.value << " counter " << k;
            EXPECT_EQ(ShownCounter(noughts::PictureBuffer, sheet.data(), places[k]), expected);
        }
        EXPECT_EQ(Plane(Screen()), Plane(noughts::PictureBuffer))
            << "the digits are the same in both planes";
        // Nothing but the nine digit places has changed.
        auto screen = Plane(Screen());
        // Puts the clean board back over each 6 by 8 digit place in the copy. Whatever still
        // differs afterwards was drawn outside them.
        for (const noughts::Position& at : noughts::ScorePositions)
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 6; ++col)
                    screen[at.x + col + 320 * (at.y + row)] =
                        clean_board[at.x + col + 320 * (at.y + row)];
        EXPECT_EQ(screen, clean_board);
        // The counters themselves keep counting past 999.
        EXPECT_EQ(which == 0   ? noughts::ScoreOne
                  : which == 1 ? noughts::ScoreTwo
                               : noughts::GameCount,
                  s.value);
    }
}

// The values sit where the number of digits changes, and 305 has a zero in the middle. 1234 shows
// 000 and not 234, so a value above 999 is not cut to its last three digits.
INSTANTIATE_TEST_SUITE_P(Values, ScoresTest,
                         ::testing::Values(Shown{0, 0}, Shown{9, 9}, Shown{10, 10}, Shown{99, 99},
                                           Shown{100, 100}, Shown{305, 305}, Shown{999, 999},
                                           Shown{1000, 0}, Shown{1234, 0}, Shown{65535, 0}));

// The machine's clock must stand still during the call. Three different arguments also show that
// each reaches its own place, taken from the call and not from the global counters.
TEST_F(GameTest, DrawScoresWaitsForNothing) {
    const auto now = machine.Now();
    noughts::DrawScores(1, 2, 3);
    EXPECT_EQ(machine.Now(), now);
    EXPECT_EQ(ShownCounter(Screen(), sheet.data(), score_one_at), 1);
    EXPECT_EQ(ShownCounter(Screen(), sheet.data(), score_two_at), 2);
    EXPECT_EQ(ShownCounter(Screen(), sheet.data(), game_count_at), 3);
}

}  // namespace
}  // namespace noughts_testing
