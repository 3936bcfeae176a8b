// noughts: tic-tac-toe with the mouse, against the computer or between two players,
// drawn by copying rectangles between the screen, PictureBuffer and SheetBuffer.
#pragma once

#include <array>
#include <cstdint>

namespace noughts {

// ---- the three pixel planes and the rectangle copies ----

inline constexpr std::uint16_t plane_width = 320;
inline constexpr std::uint32_t plane_bytes = 64000;

// A rectangle of a plane: top-left corner and size, in pixels.
struct SheetRect {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};
static_assert(sizeof(SheetRect) == 8, "four 16-bit values");

struct Position {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
};
static_assert(sizeof(Position) == 4, "two 16-bit values");

// The glyph sheet: the pointer of MarkOne's player, then MarkTwo's.
inline constexpr std::array<SheetRect, 2> PointerSprites{{{40, 0, 22, 19}, {64, 0, 22, 19}}};
inline constexpr std::array<SheetRect, 10> DigitGlyphs{{{0, 0, 6, 8},
                                                        {8, 0, 6, 8},
                                                        {16, 0, 6, 8},
                                                        {24, 0, 6, 8},
                                                        {32, 0, 6, 8},
                                                        {0, 10, 6, 8},
                                                        {8, 10, 6, 8},
                                                        {16, 10, 6, 8},
                                                        {24, 10, 6, 8},
                                                        {32, 10, 6, 8}}};
inline constexpr SheetRect TwoPlayerLabel{92, 0, 80, 14};
inline constexpr Position TwoPlayerLabelAt{243, 61};
// The board picture: the MarkOne image, then the MarkTwo image.
inline constexpr std::array<SheetRect, 2> MarkSprites{{{20, 79, 46, 39}, {256, 79, 46, 39}}};
// Top-left corners of the digits: GameCount, ScoreOne, ScoreTwo, each hundreds first.
inline constexpr std::array<Position, 9> ScorePositions{{{147, 177},
                                                         {155, 177},
                                                         {163, 177},
                                                         {32, 131},
                                                         {40, 131},
                                                         {48, 131},
                                                         {268, 131},
                                                         {276, 131},
                                                         {284, 131}}};
inline constexpr std::uint16_t pointer_width = 22;
inline constexpr std::uint16_t pointer_height = 19;

// The game's state is per thread, and zero on a new one: runs of the game on several
// threads never meet.

// The glyph sheet, kept for the whole run.
extern constinit thread_local std::uint8_t* SheetBuffer;

void CopyRectToScreen(std::uint16_t source_x, std::uint16_t source_y, std::uint16_t width,
                      std::uint16_t height, std::uint16_t dest_x, std::uint16_t dest_y,
                      const std::uint8_t* source);
void CopyRect(std::uint16_t source_x, std::uint16_t source_y, std::uint16_t width,
              std::uint16_t height, std::uint16_t dest_x, std::uint16_t dest_y,
              const std::uint8_t* source, std::uint8_t* dest);

// ---- the board and its cells ----

enum class Cell : std::uint8_t { Empty = 0, MarkOne = 1, MarkTwo = 2 };

inline constexpr std::uint8_t cell_count = 9;
inline constexpr std::uint16_t cell_width = 46;
inline constexpr std::uint16_t cell_height = 38;
// Top-left corners of cells 1 to 9 on the board picture, row by row.
inline constexpr std::array<Position, cell_count> CellCorners{{{86, 51},
                                                               {134, 51},
                                                               {182, 51},
                                                               {86, 91},
                                                               {134, 91},
                                                               {182, 91},
                                                               {86, 131},
                                                               {134, 131},
                                                               {182, 131}}};
inline constexpr std::size_t cell_offset_capacity = 1920;

using CellOffsets = std::array<std::uint16_t, cell_offset_capacity>;

struct CellRecord {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // Screen offset of every pixel of the rectangle, row by row; 0 after the last.
    CellOffsets offsets{};
};

// Cells 1 to 9 row by row from the top-left, stored from index 0.
extern constinit thread_local std::array<Cell, cell_count> Board;
extern constinit thread_local std::array<CellRecord, cell_count> CellTable;

inline Cell& BoardCell(std::uint8_t cell) {
    return Board[cell - 1];
}
inline CellRecord& CellEntry(std::uint8_t cell) {
    return CellTable[cell - 1];
}

void BuildCellTables();
void FillCellOffsets(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                     CellOffsets& offsets);
// 1 when the click at screen offset x + 320 y put the player's mark into a free cell.
std::uint8_t TryPlaceMark(std::uint16_t offset, std::uint8_t player_flag);
void PlaceComputerMark(std::uint8_t cell);

// ---- the computer ----

void ChooseComputerMove();

// ---- the counters ----

extern constinit thread_local std::uint16_t ScoreOne;
extern constinit thread_local std::uint16_t ScoreTwo;
extern constinit thread_local std::uint16_t GameCount;

void DrawScores(std::uint16_t left, std::uint16_t right, std::uint16_t bottom);

// ---- the turn loops ----

inline constexpr std::uint8_t scancode_esc = 1;
// Who moves first is drawn with RandomInt(255): a draw below 128 gives the first move
// to MarkOne's player in a two-player game, and to the computer in a one-player game.
inline constexpr std::uint16_t first_move_bound = 255;
inline constexpr std::uint16_t first_move_below = 128;

extern constinit thread_local std::uint8_t LastScancode;
extern constinit thread_local bool GameOver;
extern constinit thread_local bool BoardFull;

void CheckResults();
void PlayAgainstComputer();
void PlayTwoPlayers(std::uint8_t player_flag);

// ---- the program ----

std::uint8_t ChooseMode();
void SetUpMouse();
void Program();

// ---- the way out ----

inline constexpr std::size_t banner_lines = 8;
inline constexpr std::size_t banner_characters = 7 * 80 + 55;
// Eight lines, each a length byte and its characters stored as 255 minus their codes.
extern const std::array<std::uint8_t, banner_lines + banner_characters> FarewellBanner;

void FadeOut();
void PrintBanner();
[[noreturn]] void QuitGame();

}  // namespace noughts
