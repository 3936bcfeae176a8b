// noughts: start-up, the choice between one and two players, and one game after
// another on a freshly loaded board, the counters carried from game to game.
#include "common/frame/frame.h"
#include "common/runtime/run_time.h"
#include "noughts/game.h"
#include "noughts/gif_loader.h"
#include "noughts/mouse.h"

namespace noughts {

// Runs the game from start-up into its endless matches. Program prepares the picture loader, sheet
// buffer and video mode, asks ChooseMode for the mode, then enters one of two loops that never
// return. Each pass clears Board, shows the board picture again and draws the counters over it
// before a game is played. Neither loop resets the counters, so they run on across games.
constinit thread_local std::uint16_t ScoreOne = 0;
constinit thread_local std::uint16_t ScoreTwo = 0;
constinit thread_local std::uint16_t GameCount = 0;

namespace {

constexpr std::uint8_t two_players = 1;
constexpr std::uint8_t one_player = 0;

// This point lies in cell 5 (columns 134 to 179, rows 91 to 128), so a choosing button still held
// when play begins marks that cell.
constexpr std::uint16_t chooser_x = 159;
constexpr std::uint16_t chooser_y = 100;

constexpr std::uint16_t function_horizontal_range = 0x07;
constexpr std::uint16_t function_vertical_range = 0x08;
constexpr std::uint16_t range_left = 2;
// A pointer 22 pixels wide at 299 ends at column 320, so its last column wraps to the left edge of
// the next row.
constexpr std::uint16_t range_right = 299;
constexpr std::uint16_t range_top = 0;
constexpr std::uint16_t range_bottom = 180;
constexpr std::uint16_t mickeys_per_8_pixels = 15;

constexpr const char* chooser_picture = "3TCHOOSE.GIF";
constexpr const char* sheet_picture = "TTTFONTS.GIF";
constexpr const char* board_picture = "TICTACTO.GIF";

void ClearBoard() {
    Board.fill(Cell::Empty);
}

void DrawTwoPlayerLabel() {
    const SheetRect& label = TwoPlayerLabel;
    // Both planes get the label: copying PictureBuffer back over the pointer would otherwise wipe
    // it from the screen.
    CopyRect(label.x, label.y, label.width, label.height, TwoPlayerLabelAt.x, TwoPlayerLabelAt.y,
             SheetBuffer, PictureBuffer);
    CopyRectToScreen(label.x, label.y, label.width, label.height, TwoPlayerLabelAt.x,
                     TwoPlayerLabelAt.y, SheetBuffer);
}

[[noreturn]] void PlayTwoPlayerMatch() {
    for (;;) {
        ClearBoard();
        ShowPicture(board_picture);
        DrawTwoPlayerLabel();
        DrawScores(ScoreOne, ScoreTwo, GameCount);
        const std::uint8_t first = runtime::RandomInt(first_move_bound) < first_move_below ? 1 : 0;
        PlayTwoPlayers(first);
    }
}

[[noreturn]] void PlayOnePlayerMatch() {
    for (;;) {
        ClearBoard();
        ShowPicture(board_picture);
        DrawScores(ScoreOne, ScoreTwo, GameCount);
        PlayAgainstComputer();
    }
}

// The keyboard interrupt is masked by now; a full heap must not leave it so.
std::uint8_t* AllocateSheetBuffer() {
    try {
        return static_cast<std::uint8_t*>(runtime::GetMem(plane_bytes));
    } catch (...) {
        frame::UnmaskKeyboardIrq();
        throw;
    }
}

}  // namespace

std::uint8_t ChooseMode() {
    ShowPicture(chooser_picture);
    MouseReading mouse;
    // Exactly one button ends the loop; with both held, buttons is 3 and polling goes on.
    do {
        LastScancode = frame::ReadScancode();
        if (LastScancode == scancode_esc) QuitGame();
        SetMousePosition(chooser_x, chooser_y);
        mouse = ReadMouse();
    } while (mouse.buttons != button_left && mouse.buttons != button_right);
    return mouse.buttons == button_left ? two_players : one_player;
}

void SetUpMouse() {
    SetMouseRange(function_horizontal_range, range_left, range_right);
    SetMouseRange(function_vertical_range, range_top, range_bottom);
    SetMouseRatio(mickeys_per_8_pixels, mickeys_per_8_pixels);
}

void Program() {
    InitPictureLoader();
    frame::MaskKeyboardIrq();
    SheetBuffer = AllocateSheetBuffer();
    frame::SetVideoMode(frame::mode_graphics);
    BuildCellTables();
    ScoreOne = 0;
    ScoreTwo = 0;
    GameCount = 0;
    runtime::Randomize();
    const std::uint8_t mode = ChooseMode();
    SetUpMouse();
    // Both matches draw their digits from this sheet, so it must be loaded before either starts.
    LoadPicture(sheet_picture, SheetBuffer);
    if (mode == two_players) PlayTwoPlayerMatch();
    // Reached only in one-player mode, as the call above never returns.
    PlayOnePlayerMatch();
}

}  // namespace noughts
