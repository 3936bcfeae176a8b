// The turn loops on a PC with scripted mouse and keyboard input: what each refresh
// showed, what the board holds, and how the loops end.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "noughts/gif_loader.h"
#include "noughts/mouse.h"
#include "noughts/tests/game_fixture.h"

namespace noughts_testing {
namespace {

class Screens : public pc::HostLink {
public:
    void PictureTaken(std::uint64_t refresh, const pc::Display& display) override {
        shown[refresh] = display.Take().pixels;
    }
    std::map<std::uint64_t, std::vector<std::uint8_t>> shown;
};

// Just after refresh k's picture was taken.
pc::Micros After(std::uint64_t k) {
    return pc::PictureTimeUs(k) + 100;
}

class TurnLoopTest : public GameTest {
protected:
    TurnLoopTest() {
        machine.Attach(&screens);
        noughts::SetUpMouse();
        noughts::SetMousePosition(2, 0);
    }
    ~TurnLoopTest() override { machine.Attach(nullptr); }

    void MouseTo(std::uint64_t k, std::uint16_t x, std::uint16_t y) {
        pc::InputEvent e{After(k), pc::InputKind::MouseTo};
        e.x = x;
        e.y = y;
        machine.Post(e);
    }
    void Button(std::uint64_t k, bool down, pc::MouseButtonId button = pc::MouseButtonId::Left) {
        pc::InputEvent e{After(k), pc::InputKind::MouseButton};
        e.pressed = down;
        e.button = button;
        machine.Post(e);
    }
    void Click(std::uint64_t k, std::uint16_t x, std::uint16_t y) {
        MouseTo(k, x, y);
        Button(k + 2, true);
        Button(k + 4, false);
    }
    void Esc(std::uint64_t k) {
        machine.Post({After(k), pc::InputKind::KeyDown, noughts::scancode_esc});
    }

    // -1 when the loop returned, else the exit status.
    int Run(const std::function<void()>& loop) {
        try {
            loop();
        } catch (const pc::ProgramEnd& end) {
            return end.status;
        }
        return -1;
    }
    // The pointer sprite (0 or 1) a picture shows at (x, y), or -1.
    int PointerAt(const std::vector<std::uint8_t>& picture, std::uint16_t x, std::uint16_t y) {
        for (int k = 0; k < 2; ++k)
            if (RectBytes(picture.data(), x, y, 22, 19) ==
                RectBytes(sheet.data(), noughts::PointerSprites[k]))
                return k;
        return -1;
    }
    Screens screens;
};

TEST_F(TurnLoopTest, TheComputersFirstMarkIsThereWhenThePointerIsFirstDrawn) {
    machine.program.forced_draws = {127, 100, 2};  // the computer starts, and takes cell 5
    Esc(5);
    EXPECT_EQ(Run(noughts::PlayAgainstComputer), 0);
    EXPECT_EQ(BoardText(), "... .2. ...");
    const auto& first = screens.shown.at(1);
    EXPECT_EQ(CellShows(first.data(), 5), Cell::MarkTwo);
    EXPECT_EQ(PointerAt(first, 2, 0), 0);
}

TEST_F(TurnLoopTest, TheHumansWinningMarkEndsTheGameWithoutAReply) {
    SetBoard("11. 22. ...");
    machine.program.forced_draws = {128};  // the human starts
    Click(3, 200, 60);
    EXPECT_EQ(Run(noughts::PlayAgainstComputer), -1);
    EXPECT_EQ(BoardText(), "111 22. ...");
    EXPECT_EQ(machine.program.random_draws, 1u);
    EXPECT_EQ(noughts::ScoreOne, 1);
    EXPECT_EQ(noughts::GameCount, 1);
    EXPECT_EQ(ShownCounter(Screen(), sheet.data(), score_one_at), 1);
    EXPECT_EQ(ShownCounter(noughts::PictureBuffer, sheet.data(), game_count_at), 1);
    EXPECT_EQ(CellShows(Screen(), 3), Cell::MarkOne);
}

TEST_F(TurnLoopTest, TheComputerAnswersAPlacedMarkAndMayWinWithIt) {
    SetBoard("22. 11. ...");
    // Human first; the human's 9 blocks nothing; the win gate opens.
    machine.program.forced_draws = {200, 200, 0};
    Click(3, 200, 150);
    EXPECT_EQ(Run(noughts::PlayAgainstComputer), -1);
    EXPECT_EQ(BoardText(), "222 11. ..1");
    EXPECT_EQ(noughts::ScoreTwo, 1);
    EXPECT_EQ(noughts::GameCount, 1);
    EXPECT_EQ(CellShows(Screen(), 3), Cell::MarkTwo);
}

TEST_F(TurnLoopTest, AClickOnNoFreeCellGivesTheComputerNoMove) {
    SetBoard("... .2. ...");
    machine.program.forced_draws = {128};
    Click(3, 159, 100);  // the computer's cell
    Click(10, 133, 70);  // the gap between cells 1 and 2
    Esc(20);
    EXPECT_EQ(Run(noughts::PlayAgainstComputer), 0);
    EXPECT_EQ(BoardText(), "... .2. ...");
    EXPECT_EQ(machine.program.random_draws, 1u);
}

TEST_F(TurnLoopTest, AHeldButtonPlacesOneMarkAndPinsThePointer) {
    MouseTo(2, 100, 60);
    Button(4, true);
    MouseTo(8, 150, 60);  // dragged over cell 2 while held
    MouseTo(12, 250, 150);
    Button(20, false);
    Esc(26);
    EXPECT_EQ(Run([] { noughts::PlayTwoPlayers(1); }), 0);
    EXPECT_EQ(BoardText(), "1.. ... ...");
    // The mark goes over the pointer, and nothing is drawn until the release; the
    // pointer stays at the click while the mouse is dragged.
    for (std::uint64_t k = 5; k <= 20; ++k) {
        const auto& picture = screens.shown.at(k);
        EXPECT_EQ(CellShows(picture.data(), 1), Cell::MarkOne) << k;
        EXPECT_EQ(RectBytes(picture.data(), 150, 60, 22, 19),
                  RectBytes(clean_board.data(), 150, 60, 22, 19))
            << k;
        EXPECT_EQ(RectBytes(picture.data(), 250, 150, 22, 19),
                  RectBytes(clean_board.data(), 250, 150, 22, 19))
            << k;
    }
    // Then the next player's pointer, at the click.
    for (std::uint64_t k = 21; k <= 25; ++k)
        EXPECT_EQ(PointerAt(screens.shown.at(k), 100, 60), 1) << k;
}

TEST_F(TurnLoopTest, TwoPlayersTakeTurnsAndAMissKeepsTheTurn) {
    Click(2, 100, 60);   // MarkTwo's player starts: cell 1
    Click(10, 133, 60);  // gap: still MarkOne's turn
    Click(18, 100, 60);  // taken: still MarkOne's turn
    Click(26, 150, 60);  // MarkOne: cell 2
    Click(34, 200, 60);  // MarkTwo: cell 3
    Esc(44);
    EXPECT_EQ(Run([] { noughts::PlayTwoPlayers(0); }), 0);
    EXPECT_EQ(BoardText(), "212 ... ...");
    EXPECT_EQ(PointerAt(screens.shown.at(3), 100, 60), 1);
    EXPECT_EQ(PointerAt(screens.shown.at(8), 100, 60), 0);
    EXPECT_EQ(PointerAt(screens.shown.at(24), 100, 60), 0);
    EXPECT_EQ(PointerAt(screens.shown.at(32), 150, 60), 1);
    EXPECT_EQ(PointerAt(screens.shown.at(40), 200, 60), 0);
}

TEST_F(TurnLoopTest, MovingThePointerRestoresWhatPictureBufferHoldsUnderIt) {
    noughts::PlaceComputerMark(1);
    noughts::DrawScores(4, 5, 6);
    MouseTo(2, 90, 60);     // over the mark
    MouseTo(6, 30, 128);    // over ScoreOne's digits
    MouseTo(10, 400, 250);  // clamped to (299, 180)
    Esc(14);
    auto expected = Plane(noughts::PictureBuffer);
    EXPECT_EQ(Run([] { noughts::PlayTwoPlayers(1); }), 0);
    EXPECT_EQ(PointerAt(screens.shown.at(4), 90, 60), 0);
    EXPECT_EQ(PointerAt(screens.shown.at(8), 30, 128), 0);
    // At the far right the pointer's last column wraps to the next row's first.
    noughts::CopyRect(40, 0, 22, 19, 299, 180, sheet.data(), expected.data());
    EXPECT_EQ(screens.shown.at(13), expected);
}

TEST_F(TurnLoopTest, BothButtonsOrTheMiddleButtonPlaceNothing) {
    MouseTo(2, 100, 60);
    Button(4, true, pc::MouseButtonId::Middle);
    Button(6, false, pc::MouseButtonId::Middle);
    Button(8, true, pc::MouseButtonId::Left);
    Button(8, true, pc::MouseButtonId::Right);
    Button(10, false, pc::MouseButtonId::Left);
    Button(10, false, pc::MouseButtonId::Right);
    Button(14, true, pc::MouseButtonId::Right);  // right alone is a click
    Button(16, false, pc::MouseButtonId::Right);
    Esc(20);
    EXPECT_EQ(Run([] { noughts::PlayTwoPlayers(1); }), 0);
    EXPECT_EQ(BoardText(), "1.. ... ...");
}

}  // namespace
}  // namespace noughts_testing
