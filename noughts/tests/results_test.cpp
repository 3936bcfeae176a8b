// CheckResults: full boards and completed lines, the counters, and every call of
// DrawScores it makes, in order. This test binary has its own DrawScores, which
// records its arguments instead of drawing, so that the brief 000 of a diagonal,
// drawn and overdrawn without a wait between, can be seen.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/pc/pc.h"
#include "noughts/game.h"

namespace {

using Scores = std::tuple<int, int, int>;
// Shared by the DrawScores below and the tests. It outlives each test, so every test clears it
// before calling CheckResults.
std::vector<Scores> drawn;

}  // namespace

namespace noughts {
// The signature must stay that of the declaration in game.h, or the calls in CheckResults would
// not link to this one.
void DrawScores(std::uint16_t left, std::uint16_t right, std::uint16_t bottom) {
    drawn.emplace_back(left, right, bottom);
}
}  // namespace noughts

namespace {

using noughts::Cell;

// Spaces only group the cells for the reader and are skipped. Any character but 1, 2 and space
// makes an empty cell.
void SetBoard(std::string_view cells) {
    std::uint8_t cell = 1;
    for (char c : cells) {
        if (c == ' ') continue;
        noughts::BoardCell(cell++) = c == '1'   ? Cell::MarkOne
                                     : c == '2' ? Cell::MarkTwo
                                                : Cell::Empty;
    }
    // Nine cells leave the number at 10. A failed ASSERT returns from this helper only, and the
    // test that called it goes on.
    ASSERT_EQ(cell, 10);
}

struct Outcome {
    const char* name;
    const char* board;
    int score_one, score_two, game_count;  // after the check, from 5, 7 and 12
    bool game_over, board_full;
    std::vector<Scores> draws;  // DrawScores calls, in order
};
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << o.name << " " << o.board;
}

class CheckResultsTest : public ::testing::TestWithParam<Outcome> {
protected:
    pc::Pc machine;
};

// Runs one check from known counters. 5, 7 and 12 all differ, so a counter raised or drawn in
// another's place shows up in the comparison.
TEST_P(CheckResultsTest, CountsAndDraws) {
    const Outcome& o = GetParam();
    SetBoard(o.board);
    noughts::ScoreOne = 5;
    noughts::ScoreTwo = 7;
    noughts::GameCount = 12;
    // These are globals and keep what the case before left in them.
    noughts::GameOver = noughts::BoardFull = false;
    drawn.clear();
    noughts::CheckResults();
    EXPECT_EQ(noughts::ScoreOne, o.score_one);
    EXPECT_EQ(noughts::ScoreTwo, o.score_two);
    EXPECT_EQ(noughts::GameCount, o.game_count);
    EXPECT_EQ(noughts::GameOver, o.game_over);
    EXPECT_EQ(noughts::BoardFull, o.board_full);
    // Comparing the whole list checks the number of calls and their order as well as the
    // arguments.
    EXPECT_EQ(drawn, o.draws);
}

// A full board is counted and drawn before its lines, and a game is counted once however many
// lines it has. TwoLinesThatFillTheBoard shows it all: {5, 7, 13} for the full board, {6, 7, 13}
// for the top row, then {0, 0, 0} and {7, 7, 13} for the diagonal. Lines of MarkOne come before
// those of MarkTwo.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CheckResultsTest,
    ::testing::Values(
        Outcome{"NothingYet", "12. .2. 1..", 5, 7, 12, false, false, {}},
        Outcome{"RowOfMarkOne", "111 22. ...", 6, 7, 13, true, false, {{6, 7, 13}}},
        Outcome{"ColumnOfMarkTwo", "12. 12. .2.", 5, 8, 13, true, false, {{5, 8, 13}}},
        Outcome{"DiagonalShowsZerosFirst",
                "12. 21. ..1",
                6,
                7,
                13,
                true,
                false,
                {{0, 0, 0}, {6, 7, 13}}},
        Outcome{"OtherDiagonalOfMarkTwo",
                "112 12. 2..",
                5,
                8,
                13,
                true,
                false,
                {{0, 0, 0}, {5, 8, 13}}},
        Outcome{
            "LineThatFillsTheBoard", "111 221 212", 6, 7, 13, true, true, {{5, 7, 13}, {6, 7, 13}}},
        Outcome{"Draw", "121 122 211", 5, 7, 13, true, true, {{5, 7, 13}}},
        Outcome{"TwoLinesThatFillTheBoard",
                "111 212 221",
                7,
                7,
                13,
                true,
                true,
                {{5, 7, 13}, {6, 7, 13}, {0, 0, 0}, {7, 7, 13}}},
        Outcome{
            "TwoLinesCountOneGame", "111 122 12.", 7, 7, 13, true, false, {{6, 7, 13}, {7, 7, 13}}},
        Outcome{"MarkOneLinesBeforeMarkTwoLines",
                "111 222 ...",
                6,
                8,
                13,
                true,
                false,
                {{6, 7, 13}, {6, 8, 13}}}),
    [](const auto& test) { return std::string(test.param.name); });

// ScoreTwo and GameCount both go from 65535 to 0. The line is a row, which has no brief zeros, so
// the single {0, 0, 0} is the wrapped counters themselves.
TEST(CheckResults, CountersWrapAt16Bits) {
    pc::Pc machine;
    SetBoard("222 11. ...");
    noughts::ScoreOne = 0;
    noughts::ScoreTwo = 65535;
    noughts::GameCount = 65535;
    noughts::GameOver = noughts::BoardFull = false;
    drawn.clear();
    noughts::CheckResults();
    EXPECT_EQ(noughts::ScoreTwo, 0);
    EXPECT_EQ(noughts::GameCount, 0);
    EXPECT_EQ(drawn, (std::vector<Scores>{{0, 0, 0}}));
}

}  // namespace
