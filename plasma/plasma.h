// plasma: a sine-table plasma, one frame per retrace, until a key is pressed.
#pragma once

#include <array>
#include <cstdint>

#include "common/frame/frame.h"

namespace plasma {

inline constexpr int sine_entries = 257;

extern std::array<std::int16_t, sine_entries> PlasmaSine;
extern frame::PaletteBytes Palette;
extern std::uint16_t PlasmaPhase;
extern std::uint8_t* FrameBuffer;

void BuildSineTable();
void BuildPalette();
// Pixels 2i and 2i + 1 of row j: the low byte, then the high byte.
void PutPixelPair(int i, int j, std::uint16_t word);
// One frame of phase PlasmaPhase into `buffer`.
void ComputeFrame(std::uint8_t* buffer);
void PresentFrame();
void Program();

}  // namespace plasma
