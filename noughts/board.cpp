// The board of nine cells, their rectangles and pixel offsets, and the placing of
// marks. A click finds its cell by looking its screen offset up in the cells'
// offset lists.
#include "common/frame/frame.h"
#include "noughts/game.h"
#include "noughts/gif_loader.h"

namespace noughts {

constinit thread_local std::array<Cell, cell_count> Board{};
constinit thread_local std::array<CellRecord, cell_count> CellTable{};

namespace {

// Puts a mark image of the board picture into a cell, in PictureBuffer and on the
// screen, in one retrace.
void DrawMark(const SheetRect& mark, const CellRecord& cell) {
    frame::WaitRetrace();
    CopyRect(mark.x, mark.y, mark.width, mark.height, cell.x, cell.y, PictureBuffer, PictureBuffer);
    CopyRectToScreen(mark.x, mark.y, mark.width, mark.height, cell.x, cell.y, PictureBuffer);
}

}  // namespace

void FillCellOffsets(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                     CellOffsets& offsets) {
    for (std::uint32_t i = 0; i < height; ++i) {
        for (std::uint32_t j = 0; j < width; ++j) {
            const std::uint32_t entry = width * i + j;
            if (entry >= offsets.size()) return;
            offsets[entry] = static_cast<std::uint16_t>((y + i) * plane_width + x + j);
        }
    }
}

void BuildCellTables() {
    for (std::uint8_t cell = 1; cell <= cell_count; ++cell) {
        CellRecord& record = CellEntry(cell);
        record.x = CellCorners[cell - 1].x;
        record.y = CellCorners[cell - 1].y;
        record.width = cell_width;
        record.height = cell_height;
    }
    for (CellRecord& record : CellTable)
        FillCellOffsets(record.x, record.y, record.width, record.height, record.offsets);
}

std::uint8_t TryPlaceMark(std::uint16_t offset, std::uint8_t player_flag) {
    const Cell mark = player_flag == 1 ? Cell::MarkOne : Cell::MarkTwo;
    const SheetRect& image = MarkSprites[player_flag == 1 ? 0 : 1];
    std::uint8_t result = 0;
    // The whole table is scanned; once a cell is taken it no longer matches.
    for (std::size_t i = 0; i < cell_offset_capacity; ++i) {
        for (std::uint8_t cell = 1; cell <= cell_count; ++cell) {
            if (CellEntry(cell).offsets[i] == offset && BoardCell(cell) == Cell::Empty) {
                DrawMark(image, CellEntry(cell));
                BoardCell(cell) = mark;
                result = 1;
            }
        }
    }
    return result;
}

void PlaceComputerMark(std::uint8_t cell) {
    if (cell < 1 || cell > cell_count) return;
    DrawMark(MarkSprites[1], CellEntry(cell));
    BoardCell(cell) = Cell::MarkTwo;
}

}  // namespace noughts
