// The computer's move with the draws of RandomInt forced, and its free-cell
// preference over many unforced moves.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

#include "noughts/tests/game_fixture.h"

namespace noughts_testing {
namespace {

// One case. The test hands draws to RandomInt in order, so they list one number for each gate that
// is tried and then the numbers drawn after the gates.
struct Move {
    const char* name;
    const char* board;  // cell 1 first: '.' Empty, '1' MarkOne (human), '2' MarkTwo (computer)
    std::deque<std::uint16_t> draws;
    std::uint8_t cell;    // where the computer puts its mark
    std::uint64_t drawn;  // how many numbers the call draws
};
void PrintTo(const Move& m, std::ostream* os) {
    *os << m.name;
}

// WithParamInterface rather than TestWithParam, because GameTest already brings in googletest's
// Test base and a second one would make it ambiguous.
class MoveTest : public GameTest, public ::testing::WithParamInterface<Move> {};

TEST_P(MoveTest, PlacesOneMarkWithTheExpectedDraws) {
    const Move& m = GetParam();
    SetBoard(m.board);
    std::string expected = BoardText();
    // BoardText has a space after cells 3 and 6, so cell 6 is at index 5 + 1 = 6.
    expected[(m.cell - 1) + (m.cell - 1) / 3] = '2';
    machine.program.forced_draws = m.draws;
    const auto draws_before = machine.program.random_draws;
    noughts::ChooseComputerMove();
    EXPECT_EQ(BoardText(), expected);
    EXPECT_EQ(CellShows(Screen(), m.cell), Cell::MarkTwo);
    // The count runs on from earlier draws, so the difference is what this call drew.
    EXPECT_EQ(machine.program.random_draws - draws_before, m.drawn);
    EXPECT_TRUE(machine.program.forced_draws.empty()) << "draws left over";
}

// A gate opens above its limit, not at it: 33 wins and 32 does not, 65 blocks and 64 does not. The
// first open gate ends the search, and one more draw follows it. With no gate open, a draw below
// 64 prefers the edge cells and one from 64 the odd cells, and the next draw is an index into the
// free cells of that kind. In WinNotAt32ThenFreeCell, 32 shuts the gate, 100 prefers odd cells,
// and 1 picks the second of 3, 5, 7 and 9: cell 5.
INSTANTIATE_TEST_SUITE_P(
    Rules, MoveTest,
    ::testing::Values(Move{"WinAbove32", "22. ... ...", {33, 0}, 3, 2},
                      Move{"WinNotAt32ThenFreeCell", "22. ... ...", {32, 100, 1}, 5, 3},
                      Move{"BlockAbove64", "11. ... ...", {65, 0}, 3, 2},
                      Move{"NoBlockAt64ThenEdge", "11. ... ...", {64, 63, 2}, 8, 3},
                      Move{"TheWinGateOf32IsNotTheBlockGateOf64", "22. ... ...", {40, 0}, 3, 2},
                      Move{"WinBeforeBlock", "11. 22. ...", {200, 0}, 6, 2},
                      Move{"BlockWhenTheWinIsPassedOver", "11. 22. ...", {10, 200, 0}, 3, 3},
                      Move{
                          "EveryApplicablePatternGetsItsOwnDraw", "22. 22. ...", {0, 254, 0}, 6, 3},
                      Move{"AllWinsPassedOverBeforeTheBlock", "22. 2.2 11.", {0, 0, 100, 0}, 9, 4},
                      Move{"Pattern18", ".1. ..2 ..2", {33, 0}, 3, 2},
                      Move{"EmptyBoardEdgeBelow64", "... ... ...", {63, 0}, 2, 2},
                      Move{"EmptyBoardOddFrom64", "... ... ...", {64, 0}, 1, 2},
                      Move{"EmptyBoardLastOdd", "... ... ...", {254, 4}, 9, 2},
                      Move{"OnlyEdgesFreeOddPreferred", "1.2 .1. 2.1", {200, 3}, 8, 2},
                      Move{"OnlyEdgesFreeEdgePreferred", "1.2 .1. 2.1", {10, 1}, 4, 2},
                      Move{"OnlyOddFreeEdgePreferred", ".1. 2.1 .2.", {10, 4}, 9, 2},
                      Move{"OnlyOddFreeOddPreferred", ".1. 2.1 .2.", {200, 2}, 5, 2}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(GameTest, EachOfTheTwentyFourPatternsCompletesOrBlocksItsLine) {
    struct Pattern {
        std::uint8_t a, b, fill;
    };
    // Eight lines, each three times, so that every cell of a line is once the one to fill.
    const Pattern patterns[] = {{1, 2, 3}, {1, 3, 2}, {2, 3, 1}, {4, 5, 6}, {4, 6, 5}, {5, 6, 4},
                                {7, 8, 9}, {7, 9, 8}, {8, 9, 7}, {1, 4, 7}, {1, 7, 4}, {4, 7, 1},
                                {2, 5, 8}, {2, 8, 5}, {5, 8, 2}, {3, 6, 9}, {3, 9, 6}, {6, 9, 3},
                                {1, 5, 9}, {1, 9, 5}, {5, 9, 1}, {3, 5, 7}, {3, 7, 5}, {5, 7, 3}};
    for (const Pattern& p : patterns) {
        for (Cell mark : {Cell::MarkTwo, Cell::MarkOne}) {
            const std::uint16_t gate = mark == Cell::MarkTwo ? 32 : 64;
            // Both sides of the limit. The cast is needed because gate + 1 is an int, and the
            // braced list must have one element type.
            for (std::uint16_t draw : {gate, static_cast<std::uint16_t>(gate + 1)}) {
                noughts::Board.fill(Cell::Empty);
                noughts::BoardCell(p.a) = noughts::BoardCell(p.b) = mark;
                // Passed over: the free-cell choice takes the first free edge cell.
                machine.program.forced_draws = {draw, 0, 0};
                const auto before = machine.program.random_draws;
                noughts::ChooseComputerMove();
                // The lowest edge cell still free: 2, or 4 when the pattern itself holds 2.
                const std::uint8_t first_edge = p.a != 2 && p.b != 2   ? 2
                                                : p.a != 4 && p.b != 4 ? 4
                                                                       : 6;
                const std::uint8_t expected = draw > gate ? p.fill : first_edge;
                EXPECT_EQ(noughts::BoardCell(expected), Cell::MarkTwo)
                    << int(p.a) << int(p.b) << " mark " << int(mark) << " draw " << draw;
                // The draw count matters where fill is also the first free edge. With 1 and 3
                // held, both ways end in cell 2, and 2 or 3 draws tell them apart.
                EXPECT_EQ(machine.program.random_draws - before, draw > gate ? 2u : 3u);
                // An open gate leaves one of the three forced draws unused, and it would otherwise
                // become the first draw of the next round.
                machine.program.forced_draws.clear();
            }
        }
    }
}

TEST_F(GameTest, TheOneFreeCellIsAlwaysTaken) {
    const char* full = "121212121";
    for (std::uint8_t free_cell = 1; free_cell <= 9; ++free_cell) {
        // 0 shuts every gate and prefers edges, 254 opens the gates and prefers odd cells, so the
        // free cell is reached from both extremes.
        for (int value : {0, 254}) {
            std::string board = full;
            board[free_cell - 1] = '.';
            SetBoard(board);
            // At most four lines pass through the free cell, so twenty draws are plenty. The rest
            // are cleared below.
            machine.program.forced_draws.assign(20, static_cast<std::uint16_t>(value));
            noughts::ChooseComputerMove();
            EXPECT_EQ(noughts::BoardCell(free_cell), Cell::MarkTwo) << board << " draws " << value;
            machine.program.forced_draws.clear();
        }
    }
}

// 191 of the 255 values prefer the corners and the centre. Five standard deviations
// fail by chance less than once in a million runs.
TEST_F(GameTest, OnAnEmptyBoardCornersAndCentreComeUp191Of255) {
    // A fixed state makes the run repeatable: it passes or fails the same way each time.
    machine.program.random_state = 20261222;
    constexpr int calls = 100000;
    // Ten counters, so that a cell number is the index. Element 0 stays unused.
    std::array<int, 10> taken{};
    for (int k = 0; k < calls; ++k) {
        // An empty board has no pattern to complete, so each call goes straight to the free-cell
        // choice.
        noughts::Board.fill(Cell::Empty);
        noughts::ChooseComputerMove();
        for (std::uint8_t cell = 1; cell <= 9; ++cell)
            if (noughts::BoardCell(cell) == Cell::MarkTwo) ++taken[cell];
    }
    int odd = 0, total = 0;
    for (std::uint8_t cell = 1; cell <= 9; ++cell) {
        total += taken[cell];
        if (cell % 2 == 1) odd += taken[cell];
    }
    ASSERT_EQ(total, calls) << "one mark a call";
    // The draws run from 0 to 254, and 64 to 254 are 191 of them.
    const double p = 191.0 / 255.0;
    // The binomial standard deviation, about 137 here, so odd may stray about 686 from the
    // expected 74902.
    const double sd = std::sqrt(calls * p * (1 - p));
    EXPECT_NEAR(odd, calls * p, 5 * sd);
    // Within each kind every cell is as likely as the others.
    for (std::uint8_t cell = 1; cell <= 9; ++cell) {
        // The odd share is split over five cells and the rest over four: about 14980 and 6275
        // marks a cell.
        const double share = cell % 2 == 1 ? p / 5 : (1 - p) / 4;
        EXPECT_NEAR(taken[cell], calls * share, 5 * std::sqrt(calls * share * (1 - share)))
            << int(cell);
    }
}

}  // namespace
}  // namespace noughts_testing
