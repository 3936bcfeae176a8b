// The frame and keyboard primitives every program shares: mode switch, retrace
// wait, palette upload, whole-screen copy, keyboard port read and the keyboard
// interrupt mask.
#pragma once

#include <array>
#include <cstdint>

namespace frame {

using PaletteBytes = std::array<std::uint8_t, 768>;

// The BIOS's mode numbers: 320x200 in 256 colours, and 80x25 text in 16.
inline constexpr std::uint8_t mode_graphics = 0x13;
inline constexpr std::uint8_t mode_text = 0x03;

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
