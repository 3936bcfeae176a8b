/*
 * Puts a simulated PC into a mid-game state and reads the game's state back out of planes of 320 x
 * 200 pixels. The constructor fills the board and sheet with computed patterns, so a test can tell
 * which rectangle was copied by comparing bytes alone. RectBytes does the cutting on which the
 * counter and cell readers rest, while the board text helpers go through the game's own cell
 * accessor.
 */
#include "noughts/tests/game_fixture.h"

#include <algorithm>
#include <cstring>

#include "common/runtime/run_time.h"
#include "noughts/gif_loader.h"

namespace noughts_testing {

namespace {

// Every rectangle of these patterns differs from every other one of its size.
std::uint8_t BoardPixel(std::uint32_t x, std::uint32_t y) {
    // The result lies in 1 to 251, so a zeroed pixel never passes for board picture.
    return static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) % 11) % 251 + 1);
}
std::uint8_t SheetPixel(std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint8_t>((x * 29 + y * 3 + (x * y) % 17 + 101) & 0xFF);
}

}  // namespace

std::vector<std::uint8_t> RectBytes(const std::uint8_t* plane, std::uint16_t x, std::uint16_t y,
                                    std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t row = 0; row < height; ++row) {
        // Offsets are linear, so a rectangle crossing column 319 continues on the next row: x 243
        // with width 80 ends in columns 0 to 2 one row down.
        const std::uint32_t at = x + 320u * (y + row);
        bytes.insert(bytes.end(), plane + at, plane + at + width);
    }
    return bytes;
}

std::vector<std::uint8_t> Plane(const std::uint8_t* plane) {
    return std::vector<std::uint8_t>(plane, plane + noughts::plane_bytes);
}

void SetBoard(std::string_view cells) {
    std::uint8_t cell = 1;
    for (char c : cells) {
        if (c == ' ') continue;
        // Stops a tenth cell before it is written; a fatal assertion leaves only this function, so
        // the calling test runs on.
        ASSERT_LE(cell, 9) << cells;
        noughts::BoardCell(cell++) = c == '1'   ? Cell::MarkOne
                                     : c == '2' ? Cell::MarkTwo
                                                : Cell::Empty;
    }
    ASSERT_EQ(cell, 10) << cells;
}

std::string BoardText() {
    std::string text;
    for (std::uint8_t cell = 1; cell <= 9; ++cell) {
        const Cell c = noughts::BoardCell(cell);
        text += c == Cell::MarkOne ? '1' : c == Cell::MarkTwo ? '2' : '.';
        // Gives groups such as "1.2 ... ..1", which SetBoard reads back because it skips spaces.
        if (cell % 3 == 0 && cell != 9) text += ' ';
    }
    return text;
}

int ShownCounter(const std::uint8_t* plane, const std::uint8_t* sheet, std::size_t first) {
    int value = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const noughts::Position at = noughts::ScorePositions[first + k];
        const auto shown = RectBytes(plane, at.x, at.y, 6, 8);
        int digit = -1;
        for (int d = 0; d < 10; ++d)
            if (RectBytes(sheet, noughts::DigitGlyphs[d]) == shown) digit = d;
        if (digit < 0) return -1;
        // Hundreds come first: glyphs 0, 4, 2 give 0, then 4, then 42.
        value = value * 10 + digit;
    }
    return value;
}

GameTest::GameTest() {
    noughts::InitPictureLoader();
    noughts::SheetBuffer = static_cast<std::uint8_t*>(runtime::GetMem(noughts::plane_bytes));
    clean_board.resize(noughts::plane_bytes);
    sheet.resize(noughts::plane_bytes);
    for (std::uint32_t y = 0; y < 200; ++y) {
        for (std::uint32_t x = 0; x < 320; ++x) {
            clean_board[x + 320 * y] = BoardPixel(x, y);
            sheet[x + 320 * y] = SheetPixel(x, y);
        }
    }
    std::memcpy(noughts::PictureBuffer, clean_board.data(), clean_board.size());
    std::memcpy(noughts::SheetBuffer, sheet.data(), sheet.size());
    frame::SetVideoMode(0x13);
    std::memcpy(Screen(), clean_board.data(), clean_board.size());
    noughts::BuildCellTables();
    noughts::Board.fill(Cell::Empty);
    noughts::ScoreOne = noughts::ScoreTwo = noughts::GameCount = 0;
    noughts::LastScancode = 0;
    noughts::GameOver = noughts::BoardFull = false;
}

Cell GameTest::CellShows(const std::uint8_t* plane, std::uint8_t cell) {
    const noughts::CellRecord& r = noughts::CellEntry(cell);
    const auto shown = RectBytes(plane, r.x, r.y, r.width, r.height);
    if (shown == RectBytes(clean_board.data(), r.x, r.y, r.width, r.height)) return Cell::Empty;
    for (std::size_t m = 0; m < 2; ++m) {
        const SheetRect& image = noughts::MarkSprites[m];
        // Mark images are cut from the board picture, not the sheet. The cell's height replaces
        // the image's own, so any image row below the cell is not compared.
        if (shown == RectBytes(clean_board.data(), image.x, image.y, image.width, r.height))
            return m == 0 ? Cell::MarkOne : Cell::MarkTwo;
    }
    // The failure is not fatal, so the caller still receives Empty.
    ADD_FAILURE() << "cell " << int(cell) << " shows neither the board nor a mark";
    return Cell::Empty;
}

bool GameTest::AtRetraceStart() const {
    return machine.Now() % pc::refresh_period_us == 0;
}

}  // namespace noughts_testing
