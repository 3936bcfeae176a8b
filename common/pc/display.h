// The display: the picture the monitor shows at each refresh, made from the VGA's
// state at the moment the beam reaches the top of the visible area. Graphics modes
// give 320x200 pictures with the DAC's 256 colours, read from video memory as the
// sequencer and CRT controller lay it out; text mode gives 720x400 in 9x16 cells with
// the 16 text colours, and the cursor blinking.
#pragma once

#include <cstdint>

#include "common/pc/picture.h"
#include "common/pc/unmodelled.h"
#include "common/pc/vga.h"

namespace pc {

// The BIOS cursor blinks at 16 refreshes on, 16 off.
inline constexpr std::uint64_t cursor_blink_refreshes = 16;
constexpr bool CursorOn(std::uint64_t refresh) {
    return (refresh / cursor_blink_refreshes) % 2 == 0;
}

// The picture of the VGA's state as the display shows it at `refresh`; what it cannot
// show is reported to `unmodelled` when one is given.
void MakePicture(const Vga& vga, std::uint64_t refresh, Picture& out,
                 Unmodelled* unmodelled = nullptr);

class Display {
public:
    Display(const Vga& vga, Unmodelled& unmodelled) : vga_(vga), unmodelled_(unmodelled) {}

    // The refresh whose picture the display is taking.
    std::uint64_t Refresh() const { return refresh_; }
    // That refresh's picture, made on the first call: a PC that nobody watches
    // makes none. Valid while the PC reports the refresh to its host.
    const Picture& Take() const;

    // The PC starts each refresh's picture.
    void Begin(std::uint64_t refresh) { refresh_ = refresh; }

private:
    const Vga& vga_;
    Unmodelled& unmodelled_;
    std::uint64_t refresh_ = 0;
    mutable std::uint64_t made_for_ = ~0ull;
    mutable Picture picture_;
};

}  // namespace pc
