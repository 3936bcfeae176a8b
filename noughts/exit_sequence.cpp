// The way out of the game: both buffers given back, the colours faded to black, the
// keyboard interrupt handed back to the BIOS, text mode, the farewell banner, exit 0.
#include <string_view>

#include "common/frame/frame.h"
#include "common/runtime/run_time.h"
#include "noughts/game.h"
#include "noughts/gif_loader.h"

namespace noughts {

namespace {

constexpr int fade_steps = 64;

constexpr std::array<std::string_view, banner_lines> banner_text{
    "+------------------------------------------------------------------------------+",
    "|                                                                              |",
    "|                                n o u g h t s                                 |",
    "|           Thanks for playing noughts, the game of three in a row.            |",
    "|     The board is cleared, the marks are put away and the counters rest.      |",
    "|                Goodbye, and come back for another game soon!                 |",
    "+------------------------------------------------------------------------------+",
    "Farewell from noughts, and thank you for playing. Bye!!",
};
constexpr std::array<std::size_t, banner_lines> banner_line_lengths{80, 80, 80, 80, 80, 80, 80, 55};

// Each line as its length and its characters complemented, so that the text does not
// stand in the program as plain characters.
consteval std::array<std::uint8_t, banner_lines + banner_characters> StoreBanner() {
    std::array<std::uint8_t, banner_lines + banner_characters> stored{};
    std::size_t at = 0;
    for (std::size_t line = 0; line < banner_lines; ++line) {
        if (banner_text[line].size() != banner_line_lengths[line])
            throw "banner line of wrong length";
        stored[at++] = static_cast<std::uint8_t>(banner_text[line].size());
        for (char c : banner_text[line]) {
            if (static_cast<unsigned char>(c) >= 0x80) throw "banner is plain ASCII";
            stored[at++] = static_cast<std::uint8_t>(255 - static_cast<unsigned char>(c));
        }
    }
    return stored;
}

}  // namespace

const std::array<std::uint8_t, banner_lines + banner_characters> FarewellBanner = StoreBanner();

void FadeOut() {
    for (int step = 0; step < fade_steps; ++step) {
        for (std::uint8_t& component : Palette)
            if (component != 0) --component;
        frame::WaitRetrace();
        frame::UploadPalette(Palette);
    }
}

void PrintBanner() {
    std::size_t at = 0;
    for (std::size_t line = 0; line < banner_lines; ++line) {
        const std::size_t length = FarewellBanner[at++];
        for (std::size_t k = 0; k < length; ++k)
            runtime::WriteChar(static_cast<char>(255 - FarewellBanner[at++]));
    }
    // The 80-column lines wrap by themselves; only the last one ends the line.
    runtime::WriteLine();
}

void QuitGame() {
    FreePictureBuffer();
    runtime::FreeMem(SheetBuffer);
    SheetBuffer = nullptr;
    FadeOut();
    frame::UnmaskKeyboardIrq();
    frame::SetVideoMode(frame::mode_text);
    PrintBanner();
    runtime::EndProgram(0);
}

}  // namespace noughts
