// A freshly powered-on PC set up as during a game of noughts: mode 0x13, the cell
// tables built, a patterned board picture in PictureBuffer and on the screen, a
// patterned glyph sheet in SheetBuffer, and every counter and flag at zero.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/pc/pc.h"
#include "noughts/game.h"

namespace noughts_testing {

using noughts::Cell;
using noughts::SheetRect;

// The bytes of a rectangle of a plane, row by row, with the linear offsets of the copies.
std::vector<std::uint8_t> RectBytes(const std::uint8_t* plane, std::uint16_t x, std::uint16_t y,
                                    std::uint16_t width, std::uint16_t height);
inline std::vector<std::uint8_t> RectBytes(const std::uint8_t* plane, const SheetRect& r) {
    return RectBytes(plane, r.x, r.y, r.width, r.height);
}
std::vector<std::uint8_t> Plane(const std::uint8_t* plane);

// The board from nine characters, cell 1 first: '.' Empty, '1' MarkOne, '2' MarkTwo;
// spaces are skipped.
void SetBoard(std::string_view cells);
std::string BoardText();

// The number a counter shows on a plane (`first` is its hundreds entry in
// ScorePositions: 0 GameCount, 3 ScoreOne, 6 ScoreTwo), or -1 when a digit place
// shows no digit glyph of `sheet`.
int ShownCounter(const std::uint8_t* plane, const std::uint8_t* sheet, std::size_t first);
inline constexpr std::size_t game_count_at = 0;
inline constexpr std::size_t score_one_at = 3;
inline constexpr std::size_t score_two_at = 6;

class GameTest : public ::testing::Test {
protected:
    GameTest();

    std::uint8_t* Screen() { return machine.VideoMemory(); }
    // Which mark image a cell shows on a plane (its 46 x 38 rectangle), or Empty when
    // it shows the clean board picture; anything else fails the test.
    Cell CellShows(const std::uint8_t* plane, std::uint8_t cell);
    bool AtRetraceStart() const;

    pc::Pc machine;
    std::vector<std::uint8_t> clean_board;  // what PictureBuffer held at the start
    std::vector<std::uint8_t> sheet;        // what SheetBuffer holds
};

}  // namespace noughts_testing
