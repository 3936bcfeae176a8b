// The picture loader of noughts: reads a 320 x 200, 256-colour GIF through DOS into
// PictureBuffer and Palette, uploads the colours and copies the picture to the
// screen or into a buffer of the caller's.
#pragma once

#include <array>
#include <cstdint>

#include "common/frame/frame.h"

namespace noughts {

inline constexpr std::uint32_t picture_bytes = 64000;

// The loader's state is per thread, as the game's is.
// The last picture decoded, in the screen's layout; allocated by InitPictureLoader.
extern constinit thread_local std::uint8_t* PictureBuffer;
// The colours of the last picture read, 6 bits a component.
extern constinit thread_local frame::PaletteBytes Palette;

// Start-up: allocates PictureBuffer from the heap (ends the program with 203 when
// the heap is full).
void InitPictureLoader();
// Exit: returns PictureBuffer to the heap.
void FreePictureBuffer();

// `name` is a NUL-terminated DOS file name, at most 254 characters, opened as it
// stands in the current directory. A file that cannot be opened restores the
// keyboard interrupt and text mode and ends the program with status 1.
void ShowPicture(const char* name);
void LoadPicture(const char* name, std::uint8_t* dest);

// The loader's own steps. DecodePicture reads the file named by the last
// ShowPicture or LoadPicture into PictureBuffer and Palette.
void DecodePicture();
// Palette from the 768 colour-table bytes at the start of ReadBuffer, each >> 2.
void ScaleColourTable();

}  // namespace noughts
