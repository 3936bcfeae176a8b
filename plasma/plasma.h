// plasma: a sine-table plasma, one frame per retrace, until a key is pressed.
#pragma once

#include <array>
#include <cstdint>

#include "common/frame/frame.h"

namespace plasma {

inline constexpr int sine_entries = 257;

// The program's state is per thread, and zero on a new one: runs of the program on
// several threads never meet.
extern constinit thread_local std::array<std::int16_t, sine_entries> PlasmaSine;
extern constinit thread_local frame::PaletteBytes Palette;
extern constinit thread_local std::uint16_t PlasmaPhase;
extern constinit thread_local std::uint8_t* FrameBuffer;

void BuildSineTable();
void BuildPalette();
// One frame of phase PlasmaPhase into `buffer`, with the vector instructions in use.
void ComputeFrame(std::uint8_t* buffer);
// The same frame one pixel pair at a time, straight from the formula: the reference
// ComputeFrame is checked against, and ComputeFrame itself without vector instructions.
void ComputeFramePlain(std::uint8_t* buffer);
void PresentFrame();
void Program();

}  // namespace plasma
