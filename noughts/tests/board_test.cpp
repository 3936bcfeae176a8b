// The cell tables, the hit test and the placing of marks, and the rectangle copies
// they are drawn with.
#include <gtest/gtest.h>

#include "noughts/gif_loader.h"
#include "noughts/tests/game_fixture.h"

namespace noughts_testing {
namespace {

using noughts::BoardCell;
using noughts::CellEntry;
using noughts::PictureBuffer;

using BoardTest = GameTest;

// Checks the tables from both sides: first each cell's rectangle and its unused entries, then
// every pixel of the plane against the cells that claim it.
TEST_F(BoardTest, EveryBoardPixelBelongsToTheCellWhoseRectangleHoldsIt) {
    const std::uint16_t left[] = {86, 134, 182}, top[] = {51, 91, 131};
    for (std::uint8_t cell = 1; cell <= 9; ++cell) {
        // Cells are numbered row by row from 1, so cell 6 has column index 5 % 3 = 2 (x 182) and
        // row index 5 / 3 = 1 (y 91).
        EXPECT_EQ(CellEntry(cell).x, left[(cell - 1) % 3]);
        EXPECT_EQ(CellEntry(cell).y, top[(cell - 1) / 3]);
        EXPECT_EQ(CellEntry(cell).width, 46);
        EXPECT_EQ(CellEntry(cell).height, 38);
        // A cell uses 46 * 38 = 1748 entries; the rest of the fixed-size table must stay 0.
        for (std::size_t i = 46 * 38; i < noughts::cell_offset_capacity; ++i)
            ASSERT_EQ(CellEntry(cell).offsets[i], 0) << int(cell) << " entry " << i;
    }
    // Top-left pixel of cell 1: 86 + 320 * 51 = 16406.
    EXPECT_EQ(CellEntry(1).offsets[0], 16406);
    // Bottom-right pixel of cell 9: column 182 + 45 = 227, row 131 + 37 = 168, and 227 + 320 * 168
    // = 53987.
    EXPECT_EQ(CellEntry(9).offsets[46 * 38 - 1], 53987);
    // Columns 132-133 and 180-181 and rows 89-90 and 129-130 are gaps.
    auto in_cell_column = [](int x) {
        return (x >= 86 && x < 132) || (x >= 134 && x < 180) || (x >= 182 && x < 228);
    };
    auto in_cell_row = [](int y) {
        return (y >= 51 && y < 89) || (y >= 91 && y < 129) || (y >= 131 && y < 169);
    };
    // Counts how many cells list each pixel. Comparing with exactly 1 or 0 finds overlapping cells
    // and claimed gaps as well as missing pixels.
    std::vector<int> owners(64000, 0);
    for (std::uint8_t cell = 1; cell <= 9; ++cell)
        for (std::size_t i = 0; i < 46 * 38; ++i) ++owners[CellEntry(cell).offsets[i]];
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(owners[x + 320 * y], in_cell_column(x) && in_cell_row(y) ? 1 : 0)
                << x << "," << y;
}

// The rectangle starts at 317 + 320 * 2 = 957 and is 5 wide, so its first row runs on through 960
// and 961, the first two pixels of row 3.
TEST_F(BoardTest, FillCellOffsetsLeavesEntriesPastTheRectangle) {
    noughts::CellOffsets offsets;
    // The filler differs from every expected offset, so an entry that was written can be told from
    // one left alone.
    offsets.fill(0xBEEF);
    noughts::FillCellOffsets(317, 2, 5, 3, offsets);
    const std::uint16_t expected[] = {957,  958,  959,  960,  961,  1277, 1278, 1279,
                                      1280, 1281, 1597, 1598, 1599, 1600, 1601};
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(offsets[i], expected[i]) << i;
    EXPECT_EQ(offsets[15], 0xBEEF);
}

struct Click {
    std::uint16_t x, y;
    std::uint8_t player;
    std::uint8_t cell;  // 0: no mark
};
// googletest finds this overload by argument-dependent lookup and uses it to name the failing
// click.
void PrintTo(const Click& c, std::ostream* os) {
    *os << "(" << c.x << ", " << c.y << ") player " << int(c.player);
}

class ClickTest : public GameTest, public ::testing::WithParamInterface<Click> {};

// One click on an empty board must change its own cell and no other, in the cell state and in both
// planes alike; a click in a gap must change nothing.
TEST_P(ClickTest, PlacesTheMarkOfThePlayerInTheCellUnderTheClickOnly) {
    const Click c = GetParam();
    const auto screen_before = Plane(Screen());
    const auto picture_before = Plane(PictureBuffer);
    // The click is passed as a linear offset; the largest on the plane, 319 + 320 * 199 = 63999,
    // still fits in 16 bits.
    const auto result =
        noughts::TryPlaceMark(static_cast<std::uint16_t>(c.x + 320 * c.y), c.player);
    const Cell mark = c.player == 1 ? Cell::MarkOne : Cell::MarkTwo;
    EXPECT_EQ(result, c.cell != 0 ? 1 : 0);
    for (std::uint8_t cell = 1; cell <= 9; ++cell) {
        const Cell expected = cell == c.cell ? mark : Cell::Empty;
        EXPECT_EQ(BoardCell(cell), expected) << int(cell);
        EXPECT_EQ(CellShows(Screen(), cell), expected) << int(cell);
        EXPECT_EQ(CellShows(PictureBuffer, cell), expected) << int(cell);
    }
    if (c.cell == 0) {
        EXPECT_EQ(Plane(Screen()), screen_before);
        EXPECT_EQ(Plane(PictureBuffer), picture_before);
    } else {
        EXPECT_TRUE(AtRetraceStart()) << "the mark is drawn right after a retrace starts";
        // Both planes start as the same clean board, so they stay equal only if the mark went into
        // both.
        EXPECT_EQ(Plane(Screen()), Plane(PictureBuffer));
    }
}

// The points sit on the borders: cell 1 covers columns 86 to 131, so 132 is the first column
// outside it, and cell 8 starts at row 131, so 130 is the last row above it.
INSTANTIATE_TEST_SUITE_P(Clicks, ClickTest,
                         ::testing::Values(Click{86, 51, 1, 1},    // top-left pixel of cell 1
                                           Click{132, 51, 1, 0},   // gap between cells 1 and 2
                                           Click{227, 168, 0, 9},  // last pixel of cell 9
                                           Click{180, 100, 0, 0},  // gap between 5 and 6
                                           Click{150, 89, 1, 0},   // gap under cell 2
                                           Click{150, 130, 0, 0},  // gap over cell 8
                                           Click{159, 100, 1,
                                                 5},  // where the chooser leaves the mouse
                                           Click{133, 170, 0, 0},  // below the board
                                           Click{2, 0, 1, 0}));    // the smallest click offset

TEST_F(BoardTest, ATakenCellTakesNoSecondMarkFromEitherPlayer) {
    // This click at (100, 60) and the later ones at (120, 80) are different pixels of cell 1, so
    // the refusal must depend on the cell and not on the exact pixel.
    ASSERT_EQ(noughts::TryPlaceMark(100 + 320 * 60, 1), 1);
    const auto screen = Plane(Screen());
    const auto picture = Plane(PictureBuffer);
    // Waiting for a retrace would move the machine's clock on, so an unchanged time shows that the
    // refusal came before the wait.
    const auto now = machine.Now();
    for (int player : {0, 1}) {
        EXPECT_EQ(noughts::TryPlaceMark(120 + 320 * 80, static_cast<std::uint8_t>(player)), 0);
        EXPECT_EQ(BoardCell(1), Cell::MarkOne);
    }
    EXPECT_EQ(Plane(Screen()), screen);
    EXPECT_EQ(Plane(PictureBuffer), picture);
    EXPECT_EQ(machine.Now(), now) << "no retrace is waited for when nothing is drawn";
}

TEST_F(BoardTest, TheComputersMarkGoesIntoAnyOfTheNineCellsAndNowhereElse) {
    // The values just below and just above the valid range 1 to 9, and the largest a byte holds.
    for (int value : {0, 10, 255}) {
        const auto cell = static_cast<std::uint8_t>(value);
        noughts::PlaceComputerMark(cell);
        EXPECT_EQ(Plane(Screen()), clean_board) << int(cell);
        EXPECT_EQ(Plane(PictureBuffer), clean_board) << int(cell);
        EXPECT_EQ(BoardText(), "... ... ...");
    }
    // The marks pile up on one board: after cell 4 is placed, cells 1 to 4 must show MarkTwo and 5
    // to 9 must still be empty.
    for (std::uint8_t cell = 1; cell <= 9; ++cell) {
        noughts::PlaceComputerMark(cell);
        EXPECT_TRUE(AtRetraceStart());
        for (std::uint8_t other = 1; other <= 9; ++other) {
            const Cell expected = other <= cell ? Cell::MarkTwo : Cell::Empty;
            EXPECT_EQ(BoardCell(other), expected);
            EXPECT_EQ(CellShows(Screen(), other), expected) << int(cell) << " " << int(other);
        }
    }
}

// A mark is 39 rows high: its last row covers the gap row under the cell.
TEST_F(BoardTest, AMarksLastRowLandsOnTheRowBelowItsCell) {
    // The rows just under the cells: 51 + 38 = 89, 91 + 38 = 129 and 131 + 38 = 169.
    const std::uint16_t gap_rows[] = {89, 129, 169};
    for (std::uint8_t cell = 1; cell <= 9; ++cell) {
        // Odd cells get player 1 and even cells player 0, so both mark images are checked.
        const std::uint8_t player = cell % 2;
        ASSERT_EQ(noughts::TryPlaceMark(CellEntry(cell).offsets[0], player), 1);
        const SheetRect& image = noughts::MarkSprites[player == 1 ? 0 : 1];
        // Row 38, counted from 0, is the image's 39th. It is read from the clean board because the
        // mark images are part of the board picture.
        const auto last_row = RectBytes(clean_board.data(), image.x, image.y + 38, 46, 1);
        const std::uint16_t row = gap_rows[(cell - 1) / 3];
        EXPECT_EQ(RectBytes(Screen(), CellEntry(cell).x, row, 46, 1), last_row) << int(cell);
        EXPECT_EQ(RectBytes(PictureBuffer, CellEntry(cell).x, row, 46, 1), last_row) << int(cell);
        // The pixel after the mark's last column stays as it was.
        EXPECT_EQ(Screen()[CellEntry(cell).x + 46 + 320 * row],
                  clean_board[CellEntry(cell).x + 46 + 320 * row]);
    }
}

struct Copy {
    std::uint16_t sx, sy, width, height, dx, dy;
};
void PrintTo(const Copy& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " from (" << c.sx << ", " << c.sy << ") to (" << c.dx
        << ", " << c.dy << ")";
}

// Each case runs on a fresh fixture, and the same expected plane serves for PictureBuffer and for
// the screen.
class CopyTest : public GameTest, public ::testing::WithParamInterface<Copy> {};

// The copies go by linear offset: a rectangle past column 319 goes on at the left
// of the next row.
TEST_P(CopyTest, CopiesEveryRowByLinearOffsetAndNothingElse) {
    const Copy c = GetParam();
    // Built pixel by pixel on top of the clean board, so a byte written outside the rectangle
    // fails the comparison too.
    std::vector<std::uint8_t> expected = clean_board;
    for (std::uint32_t row = 0; row < c.height; ++row)
        for (std::uint32_t col = 0; col < c.width; ++col)
            expected[c.dx + col + 320 * (c.dy + row)] = sheet[c.sx + col + 320 * (c.sy + row)];
    noughts::CopyRect(c.sx, c.sy, c.width, c.height, c.dx, c.dy, noughts::SheetBuffer,
                      PictureBuffer);
    EXPECT_EQ(Plane(PictureBuffer), expected);
    noughts::CopyRectToScreen(c.sx, c.sy, c.width, c.height, c.dx, c.dy, noughts::SheetBuffer);
    EXPECT_EQ(Plane(Screen()), expected);
}

// The label wraps three columns (243 + 80 = 323) and the pointer one (299 + 22 = 321). The last
// case fills the whole plane, ending exactly at its limit, and must not be cut short.
INSTANTIATE_TEST_SUITE_P(Rectangles, CopyTest,
                         ::testing::Values(Copy{3, 4, 5, 3, 100, 50},     // odd width
                                           Copy{3, 4, 0, 3, 100, 50},     // nothing
                                           Copy{92, 0, 80, 14, 243, 61},  // the two-player label
                                           Copy{40, 0, 22, 19, 299,
                                                180},  // pointer at the far right
                                           Copy{0, 0, 320, 200, 0, 0}));

// Of the 80 columns, 77 fit between 243 and 319; the other three come from sheet column 92 + 77 =
// 169 and land one row lower, on rows 62 to 75.
TEST_F(BoardTest, TheLabelPutsThreeColumnsOfEachRowAtTheLeftOfTheNextRow) {
    noughts::CopyRectToScreen(92, 0, 80, 14, 243, 61, noughts::SheetBuffer);
    for (std::uint16_t row = 0; row < 14; ++row)
        EXPECT_EQ(RectBytes(Screen(), 0, 62 + row, 3, 1), RectBytes(sheet.data(), 169, row, 3, 1))
            << row;
    // Rows 61 and 76 bound the wrapped part and must keep the board's own pixels.
    EXPECT_EQ(RectBytes(Screen(), 0, 61, 3, 1), RectBytes(clean_board.data(), 0, 61, 3, 1));
    EXPECT_EQ(RectBytes(Screen(), 0, 76, 3, 1), RectBytes(clean_board.data(), 0, 76, 3, 1));
}

// Columns 299 to 319 hold 21 of the pointer's 22 columns; the last, sheet column 40 + 21 = 61,
// lands at column 0 of rows 101 to 119.
TEST_F(BoardTest, ErasingThePointerAtTheRightEdgeRestoresTheWrappedColumn) {
    noughts::CopyRectToScreen(40, 0, 22, 19, 299, 100, noughts::SheetBuffer);
    EXPECT_EQ(RectBytes(Screen(), 0, 101, 1, 19), RectBytes(sheet.data(), 61, 0, 1, 19));
    // Erasing copies the same rectangle back from PictureBuffer, which never received the pointer.
    // Source and destination wrap alike, so the stray column is restored as well.
    noughts::CopyRectToScreen(299, 100, 22, 19, 299, 100, PictureBuffer);
    EXPECT_EQ(Plane(Screen()), clean_board);
}

}  // namespace
}  // namespace noughts_testing
