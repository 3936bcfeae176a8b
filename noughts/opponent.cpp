// The computer's move: complete a line of its own, else block one of the human's,
// each chance taken only past a random gate; else a random free cell, corners and
// centre preferred.
#include "common/runtime/run_time.h"
#include "noughts/game.h"

namespace noughts {

namespace {

struct LinePattern {
    std::uint8_t first;
    std::uint8_t second;
    std::uint8_t fill;
};

// Rows, columns, then the two diagonals; within a line a-b-c the pairs a-b, a-c, b-c.
constexpr std::array<LinePattern, 24> line_patterns{{
    {1, 2, 3}, {1, 3, 2}, {2, 3, 1}, {4, 5, 6}, {4, 6, 5}, {5, 6, 4}, {7, 8, 9}, {7, 9, 8},
    {8, 9, 7}, {1, 4, 7}, {1, 7, 4}, {4, 7, 1}, {2, 5, 8}, {2, 8, 5}, {5, 8, 2}, {3, 6, 9},
    {3, 9, 6}, {6, 9, 3}, {1, 5, 9}, {1, 9, 5}, {5, 9, 1}, {3, 5, 7}, {3, 7, 5}, {5, 7, 3},
}};

constexpr std::uint16_t gate_bound = 255;
constexpr double gate_base = 64.0;
// A draw below this prefers an edge cell.
constexpr std::uint16_t edge_preference_below = 64;

// Tries every pattern of the mark in table order; each one that applies gets its own
// draw and fires when the draw is above 64 divided by the mark's value.
bool TryLines(Cell mark) {
    const double threshold = gate_base / static_cast<double>(static_cast<std::uint8_t>(mark));
    for (const LinePattern& p : line_patterns) {
        if (BoardCell(p.first) != mark || BoardCell(p.second) != mark ||
            BoardCell(p.fill) != Cell::Empty)
            continue;
        if (static_cast<double>(runtime::RandomInt(gate_bound)) > threshold) {
            PlaceComputerMark(p.fill);
            return true;
        }
    }
    return false;
}

struct FreeCells {
    std::array<std::uint8_t, 5> cells{};
    std::uint16_t count = 0;

    std::uint8_t Draw() const { return cells[runtime::RandomInt(count)]; }
};

}  // namespace

void ChooseComputerMove() {
    bool placed = TryLines(Cell::MarkTwo);
    if (!placed) placed = TryLines(Cell::MarkOne);

    FreeCells odd;
    FreeCells even;
    if (!placed) {
        for (std::uint8_t cell = 1; cell <= cell_count; ++cell) {
            if (BoardCell(cell) != Cell::Empty) continue;
            FreeCells& kind = (cell % 2 == 1) ? odd : even;
            kind.cells[kind.count++] = cell;
        }
    }
    // Drawn on every call, also after a line was taken.
    const std::uint16_t r = runtime::RandomInt(gate_bound);
    if (placed) return;

    std::uint8_t cell = 0;
    if (r >= edge_preference_below && odd.count != 0) {
        cell = odd.Draw();
    } else if (odd.count == 0) {
        cell = even.Draw();
    } else if (r < edge_preference_below && even.count != 0) {
        cell = even.Draw();
    } else {
        cell = odd.Draw();
    }
    PlaceComputerMark(cell);
}

}  // namespace noughts
