// The frame and keyboard primitives every program shares: mode switch, retrace
// wait, palette upload, whole-screen copy, keyboard port read and the keyboard
// interrupt mask.
#pragma once

#include <array>
#include <cstdint>

namespace frame {

using PaletteBytes = std::array<std::uint8_t, 768>;

void SetVideoMode(std::uint8_t mode);
// Returns at the very start of the next vertical retrace.
void WaitRetrace();
// All 256 DAC colours from `palette`, starting at colour 0.
void UploadPalette(const PaletteBytes& palette);
void CopyBufferToScreen(const std::uint8_t* buffer);
std::uint8_t ReadScancode();
void MaskKeyboardIrq();
void UnmaskKeyboardIrq();

}  // namespace frame
