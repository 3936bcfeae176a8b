// The two turn loops: the game's own pointer drawn every pass, the keyboard port
// and the mouse polled without pause, clicks turned into marks, and after every
// click the check for a full board and completed lines.
#include "common/frame/frame.h"
#include "common/runtime/run_time.h"
#include "noughts/game.h"
#include "noughts/gif_loader.h"
#include "noughts/mouse.h"

namespace noughts {

constinit thread_local std::uint8_t LastScancode = 0;
constinit thread_local bool GameOver = false;
constinit thread_local bool BoardFull = false;

namespace {

struct Line {
    std::uint8_t a;
    std::uint8_t b;
    std::uint8_t c;
};

constexpr std::array<Line, 8> lines{{
    {1, 2, 3},
    {4, 5, 6},
    {7, 8, 9},
    {1, 4, 7},
    {2, 5, 8},
    {3, 6, 9},
    {1, 5, 9},
    {3, 5, 7},
}};
constexpr std::size_t first_diagonal = 6;

std::uint8_t Value(std::uint8_t cell) {
    return static_cast<std::uint8_t>(BoardCell(cell));
}

// Finds every line of the mark; each adds one to the mark's score.
void CountLines(Cell mark, std::uint16_t& score, bool& game_counted) {
    const auto wanted = static_cast<std::uint8_t>(mark);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const Line& line = lines[k];
        if ((Value(line.a) & Value(line.b) & Value(line.c)) != wanted) continue;
        if (k >= first_diagonal) DrawScores(0, 0, 0);
        ++score;
        // One game, however many lines its last mark completed.
        if (!game_counted) {
            ++GameCount;
            game_counted = true;
        }
        GameOver = true;
        DrawScores(ScoreOne, ScoreTwo, GameCount);
    }
}

// The pointer and input cycle shared by both loops, up to the click.
struct Pointer {
    MouseReading now;
    std::uint16_t Offset() const { return static_cast<std::uint16_t>(now.x + plane_width * now.y); }
};

// Draws the pointer, reads the keyboard port and the mouse, and erases the pointer
// where it was if the mouse has moved. True when one button alone is down.
bool Pass(Pointer& pointer, const SheetRect& sprite) {
    CopyRectToScreen(sprite.x, sprite.y, sprite.width, sprite.height, pointer.now.x, pointer.now.y,
                     SheetBuffer);
    LastScancode = frame::ReadScancode();
    if (LastScancode == scancode_esc) QuitGame();
    const MouseReading previous = pointer.now;
    pointer.now = ReadMouse();
    if (pointer.now.x != previous.x || pointer.now.y != previous.y) {
        frame::WaitRetrace();
        CopyRectToScreen(previous.x, previous.y, pointer_width, pointer_height, previous.x,
                         previous.y, PictureBuffer);
    }
    return pointer.now.buttons == button_left || pointer.now.buttons == button_right;
}

// Holds the pointer at the click until every button is up.
void WaitForRelease(const Pointer& pointer) {
    do {
        SetMousePosition(pointer.now.x, pointer.now.y);
    } while (MouseButtonsDown() != 0);
}

// The first pass draws the pointer where the mouse is when the game starts.
Pointer StartPointer() {
    Pointer pointer;
    pointer.now = ReadMouse();
    return pointer;
}

}  // namespace

void CheckResults() {
    bool game_counted = BoardFull;
    bool full = true;
    for (std::uint8_t cell = 1; cell <= cell_count; ++cell)
        if (BoardCell(cell) == Cell::Empty) full = false;
    if (full) {
        GameOver = true;
        ++GameCount;
        BoardFull = true;
        game_counted = true;
        DrawScores(ScoreOne, ScoreTwo, GameCount);
    }
    CountLines(Cell::MarkOne, ScoreOne, game_counted);
    CountLines(Cell::MarkTwo, ScoreTwo, game_counted);
}

void PlayAgainstComputer() {
    GameOver = false;
    BoardFull = false;
    if (runtime::RandomInt(first_move_bound) < first_move_below) ChooseComputerMove();
    Pointer pointer = StartPointer();
    for (;;) {
        if (!Pass(pointer, PointerSprites[0])) continue;
        const bool placed = TryPlaceMark(pointer.Offset(), 1) == 1;
        WaitForRelease(pointer);
        CheckResults();
        if (!GameOver && placed) {
            ChooseComputerMove();
            CheckResults();
        }
        if (GameOver) return;
    }
}

void PlayTwoPlayers(std::uint8_t player_flag) {
    GameOver = false;
    BoardFull = false;
    Pointer pointer = StartPointer();
    for (;;) {
        if (!Pass(pointer, PointerSprites[player_flag == 1 ? 0 : 1])) continue;
        if (TryPlaceMark(pointer.Offset(), player_flag) == 1)
            player_flag = player_flag == 1 ? 0 : 1;
        WaitForRelease(pointer);
        CheckResults();
        if (GameOver) return;
    }
}

}  // namespace noughts
