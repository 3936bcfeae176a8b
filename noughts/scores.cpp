// The three counters, each as three digits from the glyph sheet, drawn onto the
// screen and into PictureBuffer so that erasing the pointer keeps them.
#include "noughts/game.h"
#include "noughts/gif_loader.h"

namespace noughts {

namespace {

constexpr std::uint16_t largest_shown = 999;

// `first` is the counter's hundreds entry in ScorePositions.
void DrawCounter(std::uint16_t value, std::size_t first) {
    const std::uint16_t shown = value > largest_shown ? 0 : value;
    const std::array<std::uint16_t, 3> digits{static_cast<std::uint16_t>(shown / 100),
                                              static_cast<std::uint16_t>(shown / 10 % 10),
                                              static_cast<std::uint16_t>(shown % 10)};
    for (std::size_t k = 0; k < digits.size(); ++k) {
        const SheetRect& glyph = DigitGlyphs[digits[k]];
        const Position& at = ScorePositions[first + k];
        CopyRectToScreen(glyph.x, glyph.y, glyph.width, glyph.height, at.x, at.y, SheetBuffer);
        CopyRect(glyph.x, glyph.y, glyph.width, glyph.height, at.x, at.y, SheetBuffer,
                 PictureBuffer);
    }
}

constexpr std::size_t game_count_digits = 0;
constexpr std::size_t score_one_digits = 3;
constexpr std::size_t score_two_digits = 6;

}  // namespace

void DrawScores(std::uint16_t left, std::uint16_t right, std::uint16_t bottom) {
    DrawCounter(left, score_one_digits);
    DrawCounter(right, score_two_digits);
    DrawCounter(bottom, game_count_digits);
}

}  // namespace noughts
