// fire. The heat field lives in FireBuffer; every frame the spread cools it upwards,
// the seed refills the bottom rows, and two copies put it in video memory, which the
// unchained mode shows one byte to four pixels side by side.
#include "fire/fire.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/pc/calls.h"
#include "common/runtime/run_time.h"

namespace fire {

constinit thread_local std::uint8_t* FireBuffer = nullptr;
constinit thread_local frame::PaletteBytes Palette{};
constinit thread_local std::uint8_t LastScancode = 0;

namespace {

constexpr std::uint16_t port_sequencer_index = 0x3C4;
constexpr std::uint16_t port_sequencer_data = 0x3C5;
constexpr std::uint16_t port_crtc_index = 0x3D4;
constexpr std::uint16_t port_crtc_data = 0x3D5;
constexpr std::uint8_t sequencer_memory_mode = 0x04;
constexpr std::uint8_t memory_mode_chain4 = 0x08;
constexpr std::uint8_t memory_mode_odd_even_off = 0x04;
constexpr std::uint8_t crtc_underline_location = 0x14;
constexpr std::uint8_t underline_double_word = 0x40;
constexpr std::uint8_t crtc_mode_control = 0x17;
constexpr std::uint8_t mode_control_byte_mode = 0x40;
// Index 2 (map mask) in the low byte, all four planes in the high byte.
constexpr std::uint16_t map_mask_all_planes = 0x0F02;
constexpr std::size_t video_window_bytes = 65536;

constexpr int row_96 = 96 * field_columns;
constexpr int row_97 = 97 * field_columns;
constexpr int row_98 = 98 * field_columns;
constexpr int row_99 = 99 * field_columns;
constexpr std::uint8_t hottest = 255;
// A hot spot at column a of row 98: columns a, a + 1 above it, a - 1 to a + 2 on its
// row, a, a + 1 below, all on the linear index.
constexpr int hot_spot_offsets[] = {-80, -79, -1, 0, 1, 2, 80, 81};

// Heat of a cell by linear index; the cells just outside the field are cold.
int HeatAt(const std::uint8_t* f, int index) {
    return index >= 0 && index < field_cells ? f[index] : 0;
}

// A seed write; an index past the field (a hot spot at column 79) is dropped.
void SetCell(int index, std::uint8_t heat) {
    if (index >= 0 && index < field_cells) FireBuffer[index] = heat;
}

}  // namespace

void SetUnchainedMode() {
    frame::SetVideoMode(frame::mode_graphics);
    pc::OutPort(port_sequencer_index, sequencer_memory_mode);
    const std::uint8_t memory_mode = pc::InPort(port_sequencer_data);
    pc::OutPort(port_sequencer_data, static_cast<std::uint8_t>((memory_mode & ~memory_mode_chain4) |
                                                               memory_mode_odd_even_off));
    pc::OutPort(port_crtc_index, crtc_underline_location);
    const std::uint8_t underline = pc::InPort(port_crtc_data);
    pc::OutPort(port_crtc_data, static_cast<std::uint8_t>(underline & ~underline_double_word));
    pc::OutPort(port_crtc_index, crtc_mode_control);
    const std::uint8_t mode_control = pc::InPort(port_crtc_data);
    pc::OutPort(port_crtc_data, static_cast<std::uint8_t>(mode_control | mode_control_byte_mode));
    pc::OutPortWord(port_sequencer_index, map_mask_all_planes);
    // With every plane enabled one pass over the window clears all of video memory.
    std::memset(pc::VideoMemory(), 0, video_window_bytes);
}

void BuildFirePalette() {
    for (int k = 0; k < 256; ++k) {
        const int m = k % 128;
        Palette[3 * k] = 0;
        Palette[3 * k + 1] = 0;
        Palette[3 * k + 2] = static_cast<std::uint8_t>(m < 64 ? m : 127 - m);
    }
    frame::UploadPalette(Palette);
}

// Cell k becomes (s >> 3) - 1, or 0 when that is negative, where s sums the cell, its
// left neighbour as this pass has already rewritten it, its right neighbour, the two
// cells diagonally below it and the three cells two rows below it.
void SpreadFirePlain() {
    std::uint8_t* const f = FireBuffer;
    for (int k = 0; k < spread_cells; ++k) {
        const int s = HeatAt(f, k - 1) + HeatAt(f, k) + HeatAt(f, k + 1) + HeatAt(f, k + 79) +
                      HeatAt(f, k + 81) + HeatAt(f, k + 159) + HeatAt(f, k + 160) +
                      HeatAt(f, k + 161);
        const int v = s >> 3;
        f[k] = static_cast<std::uint8_t>(v > 0 ? v - 1 : 0);
    }
}

#if defined(__SSE2__)

namespace {

// The neighbours of the cell below k, other than the left one, as offsets from k.
constexpr int below_span = 161;

// (s >> 3) - 1, or 0 when s < 8, as max(s - 8, 0) >> 3: `others` is the sum of the
// seven neighbours other than the left one, less 8.
inline int Cool(int left, int others) {
    const int x = left + others;
    return (x > 0 ? x : 0) >> 3;
}

int OthersLessEight(const std::uint8_t* f, int k) {
    return HeatAt(f, k) + HeatAt(f, k + 1) + HeatAt(f, k + 79) + HeatAt(f, k + 81) +
           HeatAt(f, k + 159) + HeatAt(f, k + 160) + HeatAt(f, k + 161) - 8;
}

// The spread's dependency on earlier cells runs only through the left neighbour, so
// the field is cut into runs that are cooled side by side, each as if the cell before
// it were cold; a run is then redone from its true left neighbour until a cell comes
// out as it already is, after which every later cell would too. Cooling is monotonic
// in the left neighbour and divides a difference there by eight, so that takes a few
// cells.
constexpr int runs = 8;
constexpr int run_cells = spread_cells / runs;
static_assert(spread_cells % runs == 0);

// For each cell the spread writes: its seven neighbours other than the left one,
// less 8, as they were before the pass.
alignas(16) constinit thread_local std::int16_t others_less_8[spread_cells]{};

void SumOthers(const std::uint8_t* f) {
    int k = 0;
    constexpr int lanes = 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i minus_eight = _mm_set1_epi16(-8);
    for (; k + lanes - 1 + below_span < field_cells; k += lanes) {
        __m128i low = minus_eight, high = minus_eight;
        for (int offset : {0, 1, 79, 81, 159, 160, 161}) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + k + offset));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(bytes, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(bytes, zero));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(others_less_8 + k), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(others_less_8 + k + 8), high);
    }
    for (; k < spread_cells; ++k)
        others_less_8[k] = static_cast<std::int16_t>(OthersLessEight(f, k));
}

}  // namespace

void SpreadFire() {
    std::uint8_t* const f = FireBuffer;
    SumOthers(f);
    int left[runs] = {};
    for (int j = 0; j < run_cells; ++j) {
        for (int r = 0; r < runs; ++r) {
            const int k = r * run_cells + j;
            left[r] = Cool(left[r], others_less_8[k]);
            f[k] = static_cast<std::uint8_t>(left[r]);
        }
    }
    // The first run started from the cold cell before the field and is exact.
    for (int r = 1; r < runs; ++r) {
        int k = r * run_cells;
        for (int heat = f[k - 1]; k < spread_cells; ++k) {
            heat = Cool(heat, others_less_8[k]);
            if (heat == f[k]) break;
            f[k] = static_cast<std::uint8_t>(heat);
        }
    }
}

#else

void SpreadFire() {
    SpreadFirePlain();
}

#endif

void SeedFire() {
    for (int i = 0; i < field_columns; ++i) {
        FireBuffer[row_97 + i] = static_cast<std::uint8_t>(runtime::RandomInt(256));
        FireBuffer[row_98 + i] = static_cast<std::uint8_t>(runtime::RandomInt(128));
        FireBuffer[row_99 + i] = static_cast<std::uint8_t>(runtime::RandomInt(64));
        const int column = runtime::RandomInt(80);
        const int row = runtime::RandomInt(3);
        SetCell(row_96 + field_columns * row + column, 0);
    }
    const int spots = runtime::RandomInt(16) + 1;
    for (int s = 0; s < spots; ++s) {
        const int at = row_98 + runtime::RandomInt(80);
        for (int d : hot_spot_offsets) SetCell(at + d, hottest);
    }
}

// Video byte upright_first_byte + i takes cell i; turned byte d takes cell 7520 - d,
// and the turned bytes past that, which would come from before the field, are black.
void ShowFirePlain() {
    std::uint8_t* const video = pc::VideoMemory();
    for (int i = 0; i < upright_cells; ++i) video[upright_first_byte + i] = FireBuffer[i];
    for (int d = 0; d < turned_bytes; ++d)
        video[d] = d <= upright_cells ? FireBuffer[upright_cells - d] : 0;
}

#if defined(__SSE2__)

namespace {

__m128i ReverseBytes(__m128i v) {
    v = _mm_shuffle_epi32(v, 0x1B);
    v = _mm_shufflelo_epi16(v, 0xB1);
    v = _mm_shufflehi_epi16(v, 0xB1);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

}  // namespace

void ShowFire() {
    std::uint8_t* const video = pc::VideoMemory();
    const std::uint8_t* const f = FireBuffer;
    std::memcpy(video + upright_first_byte, f, upright_cells);
    // Video byte d takes cell 7520 - d, so the field shows turned by 180 degrees.
    constexpr int last = upright_cells;
    int d = 0;
    for (; d + 15 <= last; d += 16) {
        const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + last - d - 15));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(video + d), ReverseBytes(cells));
    }
    for (; d <= last; ++d) video[d] = f[last - d];
    // The rest of the turned copy would come from before the field: black.
    std::memset(video + last + 1, 0, turned_bytes - last - 1);
}

#else

void ShowFire() {
    ShowFirePlain();
}

#endif

void Program() {
    runtime::Randomize();
    FireBuffer = static_cast<std::uint8_t*>(runtime::GetMem(field_cells));
    std::memset(FireBuffer, 0, field_cells);
    SetUnchainedMode();
    BuildFirePalette();
    do {
        SpreadFire();
        SeedFire();
        ShowFire();
        LastScancode = frame::ReadScancode();
    } while (LastScancode != scancode_esc);
    frame::SetVideoMode(frame::mode_text);
    runtime::FreeMem(FireBuffer);
    FireBuffer = nullptr;
    runtime::EndProgram(0);
}

}  // namespace fire
