// fire: a field of heat, 80 cells by 100 rows, spread upwards and cooled every frame,
// refilled with random heat from below, and shown in an unchained 256-colour mode
// upright in the lower part of the screen and turned over in the upper part.
#pragma once

#include <cstdint>

#include "common/frame/frame.h"

namespace fire {

inline constexpr int field_columns = 80;
inline constexpr int field_rows = 100;
inline constexpr int field_cells = field_columns * field_rows;
// The cells the spread writes: every row but the last two.
inline constexpr int spread_cells = field_cells - 2 * field_columns;

// Unchained, a screen row is 80 bytes, each lighting four pixels.
inline constexpr int screen_row_bytes = 80;
// Video bytes of the reversed copy (screen rows 0 to 99) and of the upright one.
inline constexpr int turned_bytes = 100 * screen_row_bytes;
inline constexpr int upright_first_byte = 106 * screen_row_bytes;
inline constexpr int upright_cells = 94 * field_columns;

inline constexpr std::uint8_t scancode_esc = 1;

// The program's state is per thread, and zero on a new one: runs of the program on
// several threads never meet.
extern constinit thread_local std::uint8_t* FireBuffer;  // field_cells bytes of heat, row-major
extern constinit thread_local frame::PaletteBytes Palette;
extern constinit thread_local std::uint8_t LastScancode;

void SetUnchainedMode();
void BuildFirePalette();
void SpreadFire();
void SeedFire();
void ShowFire();
// SpreadFire and ShowFire one cell at a time, straight from their definitions: the
// references the tuned routines are checked against, and those routines themselves
// without vector instructions.
void SpreadFirePlain();
void ShowFirePlain();
void Program();

}  // namespace fire
