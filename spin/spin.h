// spin and spinauto: a teapot-shaped cloud of points turned about three axes in
// fixed-point arithmetic and drawn with a glow that spreads and fades. The two
// builds differ only in the help screen and the starting rotation; the build
// definition SPIN_HELP_SCREEN (1 or 0) chooses between them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/frame/frame.h"
#include "common/pc/registers.h"

#ifndef SPIN_HELP_SCREEN
#error "SPIN_HELP_SCREEN must be 1 (spin) or 0 (spinauto)"
#endif

namespace spin {

// True in spin, which prints its help text and waits for Enter before the graphics.
inline constexpr bool help_screen = SPIN_HELP_SCREEN != 0;

// ---- machine and picture geometry ----

inline constexpr int picture_width = 320;
inline constexpr int picture_height = 200;
inline constexpr int picture_bytes = picture_width * picture_height;
inline constexpr std::uint16_t work_buffer_paragraphs = 4096;  // one whole 64 KB segment
inline constexpr std::size_t work_buffer_bytes = 65536;

// Set-1 make codes of the keys the demo reads.
enum class Key : std::uint8_t {
    Esc = 0x01,
    Enter = 0x1C,
    F1 = 0x3B,
    F2 = 0x3C,
    F3 = 0x3D,
    F4 = 0x3E,
    F5 = 0x3F,
    F6 = 0x40,
    F7 = 0x41,
    F8 = 0x42,
    F9 = 0x43,
    F10 = 0x44,
    Home = 0x47,
    Up = 0x48,
    PageUp = 0x49,
    KeypadMinus = 0x4A,
    Left = 0x4B,
    Right = 0x4D,
    KeypadPlus = 0x4E,
    End = 0x4F,
    Down = 0x50,
    PageDown = 0x51,
    Insert = 0x52,
    Delete = 0x53,
    F11 = 0x57,
    F12 = 0x58,
};

// ---- keyboard and timer handlers ----

inline constexpr int key_entries = 128;
inline constexpr std::uint8_t key_down = 0;
inline constexpr std::uint8_t key_up = 1;
inline constexpr std::uint32_t tick_counter_at_load = 0xFFFFFFFF;
// 1193182 Hz / 1193: about 1000 timer interrupts a second.
inline constexpr std::uint16_t fast_timer_divisor = 1193;
// A divisor of 0 is counted as 65536, the BIOS's 18.2 Hz.
inline constexpr std::uint16_t bios_timer_divisor = 0;

// Written at interrupt time; every poll loads the byte afresh.
using KeyTable = std::array<std::atomic<std::uint8_t>, key_entries>;
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// The program's state is per thread, at its initial values on a new one: runs of the
// program on several threads never meet.
extern constinit thread_local KeyTable KeyState;  // 0 while the key is down, 1 while up
extern constinit thread_local std::atomic<std::uint32_t>
    TickCounter;  // falls by one at every timer interrupt
extern constinit thread_local pc::FarPointer SavedKeyboardVector;
extern constinit thread_local pc::FarPointer SavedTimerVector;
extern constinit thread_local pc::FarPointer SavedUserTickVector;

void InstallHandlers();
void RestoreHandlers();
void KeyboardHandler();
void TimerHandler();
void UserTickHandler();

inline bool KeyIsDown(Key key) {
    return KeyState[static_cast<std::uint8_t>(key)].load(std::memory_order_relaxed) == key_down;
}

// ---- the program ----

inline constexpr std::size_t help_text_length = 394;
// The help text, ended by the "$" that DOS print-string stops at.
extern const std::array<char, help_text_length + 1> HelpText;
extern constinit thread_local std::uint16_t
    WorkBuffer;  // segment of the 64 KB DOS block; 0 until allocated

void AllocateWorkBuffer();
void ClearWorkBuffer();
void FreeWorkBuffer();
// The first 64000 bytes of WorkBuffer: the picture being built.
std::uint8_t* Picture();
void Program();

// ---- controls and motion ----

enum class Axis : std::uint8_t { X = 0, Y = 1, Z = 2 };
inline constexpr int axes = 3;

struct Controls {
    std::array<std::uint32_t, axes> NextToggle{};
    std::int16_t RowCentre = 0;
    std::int16_t ColumnCentre = 0;
    std::int16_t Distance = 0;
    std::array<std::uint8_t, axes> Angle{};
    std::array<std::int8_t, axes> Step{};
    std::array<std::int8_t, axes> Speed{};
    friend bool operator==(const Controls&, const Controls&) = default;
};

inline constexpr std::int16_t nearest_distance = 256;
inline constexpr std::int16_t farthest_distance = 4112;
inline constexpr std::int16_t distance_step = 16;
inline constexpr std::int16_t centre_step = 4;
// Ticks of the 1000 Hz timer between two acts of a held start/reverse key.
inline constexpr std::uint32_t toggle_spacing_ticks = 256;
inline constexpr std::int8_t initial_step = help_screen ? 0 : 1;

inline constexpr Controls initial_controls{
    .NextToggle = {0, 0, 0},
    .RowCentre = 100,
    .ColumnCentre = 160,
    .Distance = 512,
    .Angle = {0, 0, 0},
    .Step = {initial_step, initial_step, initial_step},
    .Speed = {1, 1, 1},
};

extern constinit thread_local Controls ControlState;

void UpdateControls();

// ---- rotation and projection ----

inline constexpr int model_points = 530;
inline constexpr int sine_entries = 256;

struct ModelPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
    friend bool operator==(const ModelPoint&, const ModelPoint&) = default;
};
static_assert(sizeof(ModelPoint) == 6, "a model point is three 16-bit words");

struct ScreenPoint {
    std::int16_t row = 0;
    std::int16_t column = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};
static_assert(sizeof(ScreenPoint) == 4, "a projected point is a row word, then a column word");

extern const std::array<ModelPoint, model_points> ModelPoints;
extern const std::array<std::int16_t, sine_entries> SineTable;  // 256 * sin, 256 units per turn
extern constinit thread_local std::array<ScreenPoint, model_points> ProjectedPoints;

void TransformPoints();

// ---- frame composition ----

inline constexpr int mark_width = 12;
inline constexpr int mark_height = 5;
inline constexpr int mark_row = picture_height - mark_height;   // 195
inline constexpr int mark_column = picture_width - mark_width;  // 308
inline constexpr std::uint8_t intensity_bits = 0x3F;
inline constexpr std::uint8_t plotted_intensity = 0x3F;

extern const frame::PaletteBytes Palette;
extern const std::array<std::uint8_t, mark_width * mark_height> CornerMark;
extern const std::array<std::uint16_t, picture_height> RowOffsets;

// The points of ProjectedPoints that fall on the screen, as two-pixel dashes.
void PlotPoints();
// On Picture(): the bank bits are masked off, the in-place neighbour average spreads
// and dims the glow, and the quadrants' banks and the corner mark go back in.
void GlowFilter();
// The same on `picture`, one pixel at a time as the filter is defined: the reference
// GlowFilter is checked against, and GlowFilter itself without vector instructions.
void GlowFilterPlain(std::uint8_t* picture);
void ComposeFrame();

}  // namespace spin
