// fire. The heat field lives in FireBuffer; every frame the spread cools it upwards,
// the seed refills the bottom rows, and two copies put it in video memory, which the
// unchained mode shows one byte to four pixels side by side.
#include "fire/fire.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/frame/simd.h"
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

// The spread's only dependency on earlier cells runs through the left neighbour, so
// the field is cut into 16 runs of consecutive cells that are cooled side by side, one
// run to a vector lane, each as if the cell before it were cold; a run is then redone
// from its true left neighbour until a cell comes out as it already is, after which
// every later cell would too. Cooling is monotonic in the left neighbour and divides a
// difference there by eight, so that takes a few cells. The lanes need the field
// lane by lane: it is turned into rows of 16 cells, one from each run (as words, so
// that the sums need no widening), and the cooled rows are turned back.
constexpr int lanes = 16;
constexpr int run_cells = 512;  // the last run is shorter: 160 cells
constexpr int last_run = lanes - 1;
constexpr int last_run_start = last_run * run_cells;
static_assert(last_run_start < spread_cells && spread_cells <= lanes * run_cells);
// The neighbours of the cell below k, other than the left one, as offsets from k.
constexpr int below[] = {0, 1, 79, 81, 159, 160, 161};
constexpr int below_span = 161;
// The rows each lane reads: its run and the cells below the run's last one.
constexpr int window_rows = 704;
static_assert(window_rows >= run_cells + below_span && window_rows % 32 == 0);
static_assert(run_cells % 32 == 0 && (spread_cells - last_run_start) % 32 == 0);

// Cooling with the left neighbour's new heat and the seven others' old heat, less 8,
// as (s >> 3) - 1, or 0 when that is negative: max(s - 8, 0) >> 3.
int Cool(int left, int below_sum) {
    const int x = left + below_sum - 8;
    return (x > 0 ? x : 0) >> 3;
}

// The field lane by lane, before and after the pass; on the stack of the pass (31 KB),
// so that runs on several threads share nothing.
struct Runs {
    // Row j, lane r: the heat of cell r * run_cells + j before the pass (0 past the field).
    alignas(32) std::uint16_t heat_by_lane[window_rows][lanes];
    // Row j, lane r: cell r * run_cells + j after the pass.
    alignas(32) std::uint8_t cooled_by_lane[run_cells][lanes];
    // The last run's window reaches past the field: its cells, then cold ones.
    alignas(32) std::uint8_t last_window[window_rows];

    const std::uint8_t* Window(const std::uint8_t* f, int r) {
        if (r < last_run) return f + r * run_cells;
        std::memcpy(last_window, f + last_run_start, field_cells - last_run_start);
        std::memset(last_window + field_cells - last_run_start, 0,
                    window_rows - (field_cells - last_run_start));
        return last_window;
    }

    int BelowSum(int lane, int j) const {
        int s = 0;
        for (int offset : below) s += heat_by_lane[j + offset][lane];
        return s;
    }

    // Redoes each run from its true left neighbour (the run before it as corrected)
    // until a cell comes out unchanged; the first run started from the cold cell before
    // the field. The cells of each run may have come from any left neighbour: they are
    // a true cooling of the run from some start, which is all that the stop relies on.
    void CorrectRunStarts() {
        for (int r = 1; r < lanes; ++r) {
            int heat = cooled_by_lane[run_cells - 1][r - 1];
            for (int k = r * run_cells; k < spread_cells; ++k) {
                const int lane = std::min(k / run_cells, last_run);
                const int j = k - lane * run_cells;
                heat = Cool(heat, BelowSum(lane, j));
                if (heat == cooled_by_lane[j][lane]) break;
                cooled_by_lane[j][lane] = static_cast<std::uint8_t>(heat);
            }
        }
    }

    // Each lane's left neighbour for the quick correction below.
    void StartNeighbours(std::uint16_t (&left)[lanes]) const {
        left[0] = 0;
        for (int r = 1; r < lanes; ++r) left[r] = cooled_by_lane[run_cells - 1][r - 1];
    }
};

// The vector passes first redo every run's first cells at once, each from the last
// cell of the run before it as the lanes left it; where every lane comes out as it
// was within these cells, no run's last cell changed either, and that was exact. Else
// the cells stay as the lanes left them, for the cell by cell way. A difference of d
// in the left neighbour is at most d / 8 + 1 in the cell, and stays only where the
// others' sum falls just so, so this rarely needs the cell by cell way.
constexpr int quick_correction_cells = 8;

// Sixteen rows of sixteen bytes turned into sixteen columns, in four rounds of
// interleaving: a[8h + i] holds rows 2i, 2i + 1 of columns 8h to 8h + 7; b[4q + i] rows
// 4i to 4i + 3 of columns 4q to 4q + 3; a[4p + ...] rows 8i to 8i + 7 of columns 2p,
// 2p + 1; and then each column whole.
inline void Transpose16(__m128i (&m)[16]) {
    __m128i a[16], b[16];
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm_unpacklo_epi8(m[2 * i], m[2 * i + 1]);
        a[8 + i] = _mm_unpackhi_epi8(m[2 * i], m[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) {
        for (int i = 0; i < 4; ++i) {
            b[8 * h + i] = _mm_unpacklo_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
            b[8 * h + 4 + i] = _mm_unpackhi_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
        }
    }
    for (int q = 0; q < 4; ++q) {
        for (int i = 0; i < 2; ++i) {
            a[4 * q + i] = _mm_unpacklo_epi32(b[4 * q + 2 * i], b[4 * q + 2 * i + 1]);
            a[4 * q + 2 + i] = _mm_unpackhi_epi32(b[4 * q + 2 * i], b[4 * q + 2 * i + 1]);
        }
    }
    for (int p = 0; p < 8; ++p) {
        m[2 * p] = _mm_unpacklo_epi64(a[2 * p], a[2 * p + 1]);
        m[2 * p + 1] = _mm_unpackhi_epi64(a[2 * p], a[2 * p + 1]);
    }
}

inline __m128i Load16(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void Store16(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// One row of the cooling: max(left + sum - 8, 0) >> 3 in every lane, by halves.
inline __m128i CoolRowSse2(const Runs& runs, int j, __m128i& left_low, __m128i& left_high) {
    const __m128i eight = _mm_set1_epi16(8);
    __m128i low = Load16(runs.heat_by_lane[j]), high = Load16(runs.heat_by_lane[j] + 8);
    for (int offset : below) {
        if (offset == 0) continue;
        low = _mm_add_epi16(low, Load16(runs.heat_by_lane[j + offset]));
        high = _mm_add_epi16(high, Load16(runs.heat_by_lane[j + offset] + 8));
    }
    left_low = _mm_srli_epi16(_mm_subs_epu16(_mm_add_epi16(left_low, low), eight), 3);
    left_high = _mm_srli_epi16(_mm_subs_epu16(_mm_add_epi16(left_high, high), eight), 3);
    return _mm_packus_epi16(left_low, left_high);
}

void SpreadFireSse2() {
    std::uint8_t* const f = FireBuffer;
    Runs runs;
    const std::uint8_t* window[lanes];
    for (int r = 0; r < lanes; ++r) window[r] = runs.Window(f, r);
    const __m128i zero = _mm_setzero_si128();
    for (int j0 = 0; j0 < window_rows; j0 += 16) {
        __m128i m[16];
        for (int r = 0; r < lanes; ++r) m[r] = Load16(window[r] + j0);
        Transpose16(m);
        for (int i = 0; i < 16; ++i) {
            Store16(runs.heat_by_lane[j0 + i], _mm_unpacklo_epi8(m[i], zero));
            Store16(runs.heat_by_lane[j0 + i] + 8, _mm_unpackhi_epi8(m[i], zero));
        }
    }
    __m128i left_low = zero, left_high = zero;
    for (int j = 0; j < run_cells; ++j)
        Store16(runs.cooled_by_lane[j], CoolRowSse2(runs, j, left_low, left_high));

    alignas(16) std::uint16_t start[lanes];
    runs.StartNeighbours(start);
    left_low = Load16(start), left_high = Load16(start + 8);
    __m128i redone[quick_correction_cells];
    for (int j = 0; j < quick_correction_cells; ++j)
        redone[j] = CoolRowSse2(runs, j, left_low, left_high);
    const __m128i same = _mm_cmpeq_epi8(redone[quick_correction_cells - 1],
                                        Load16(runs.cooled_by_lane[quick_correction_cells - 1]));
    if (_mm_movemask_epi8(same) == 0xFFFF) {
        for (int j = 0; j < quick_correction_cells; ++j) Store16(runs.cooled_by_lane[j], redone[j]);
    } else {
        runs.CorrectRunStarts();
    }

    for (int j0 = 0; j0 < run_cells; j0 += 16) {
        __m128i m[16];
        for (int i = 0; i < 16; ++i) m[i] = Load16(runs.cooled_by_lane[j0 + i]);
        Transpose16(m);
        for (int r = 0; r < lanes; ++r)
            if (r * run_cells + j0 < spread_cells) Store16(f + r * run_cells + j0, m[r]);
    }
}

}  // namespace

#endif

#if defined(__x86_64__)

namespace {

// The same turn on two blocks side by side, one in each half of the vectors.
MODE13_TARGET_AVX2 inline void Transpose16(__m256i (&m)[16]) {
    __m256i a[16], b[16];
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm256_unpacklo_epi8(m[2 * i], m[2 * i + 1]);
        a[8 + i] = _mm256_unpackhi_epi8(m[2 * i], m[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) {
        for (int i = 0; i < 4; ++i) {
            b[8 * h + i] = _mm256_unpacklo_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
            b[8 * h + 4 + i] = _mm256_unpackhi_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
        }
    }
    for (int q = 0; q < 4; ++q) {
        for (int i = 0; i < 2; ++i) {
            a[4 * q + i] = _mm256_unpacklo_epi32(b[4 * q + 2 * i], b[4 * q + 2 * i + 1]);
            a[4 * q + 2 + i] = _mm256_unpackhi_epi32(b[4 * q + 2 * i], b[4 * q + 2 * i + 1]);
        }
    }
    for (int p = 0; p < 8; ++p) {
        m[2 * p] = _mm256_unpacklo_epi64(a[2 * p], a[2 * p + 1]);
        m[2 * p + 1] = _mm256_unpackhi_epi64(a[2 * p], a[2 * p + 1]);
    }
}

MODE13_TARGET_AVX2 __m256i Load32(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
MODE13_TARGET_AVX2 void Store32(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// One row of the cooling in one vector of 16 words.
MODE13_TARGET_AVX2 inline __m256i CoolRowAvx2(const Runs& runs, int j, __m256i left) {
    __m256i sum = Load32(runs.heat_by_lane[j]);
    for (int offset : below)
        if (offset != 0) sum = _mm256_add_epi16(sum, Load32(runs.heat_by_lane[j + offset]));
    // The sum whole before the left neighbour joins it: added in another order, the
    // step from one row's left neighbour to the next takes a fourth instruction.
    __asm__("" : "+x"(sum));
    return _mm256_srli_epi16(_mm256_subs_epu16(_mm256_add_epi16(left, sum), _mm256_set1_epi16(8)),
                             3);
}

// The SSE2 pass with 256-bit vectors: one vector holds all 16 lanes as words, and the
// turns work on two blocks of 16 rows at once.
MODE13_TARGET_AVX2 void SpreadFireAvx2() {
    std::uint8_t* const f = FireBuffer;
    Runs runs;
    const std::uint8_t* window[lanes];
    for (int r = 0; r < lanes; ++r) window[r] = runs.Window(f, r);
    for (int j0 = 0; j0 < window_rows; j0 += 32) {
        __m256i m[16];
        for (int r = 0; r < lanes; ++r) m[r] = Load32(window[r] + j0);
        Transpose16(m);
        for (int i = 0; i < 16; ++i) {
            Store32(runs.heat_by_lane[j0 + i], _mm256_cvtepu8_epi16(_mm256_castsi256_si128(m[i])));
            Store32(runs.heat_by_lane[j0 + 16 + i],
                    _mm256_cvtepu8_epi16(_mm256_extracti128_si256(m[i], 1)));
        }
    }
    __m256i left = _mm256_setzero_si256();
    for (int j = 0; j < run_cells; j += 2) {
        const __m256i first = left = CoolRowAvx2(runs, j, left);
        left = CoolRowAvx2(runs, j + 1, left);
        // Packing interleaves the two rows by halves; the permute puts each row together.
        Store32(runs.cooled_by_lane[j],
                _mm256_permute4x64_epi64(_mm256_packus_epi16(first, left), 0xD8));
    }

    alignas(32) std::uint16_t start[lanes];
    runs.StartNeighbours(start);
    left = Load32(start);
    __m128i redone[quick_correction_cells];
    for (int j = 0; j < quick_correction_cells; ++j) {
        left = CoolRowAvx2(runs, j, left);
        redone[j] =
            _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(left, left), 0x08));
    }
    const __m128i same = _mm_cmpeq_epi8(redone[quick_correction_cells - 1],
                                        Load16(runs.cooled_by_lane[quick_correction_cells - 1]));
    if (_mm_movemask_epi8(same) == 0xFFFF) {
        for (int j = 0; j < quick_correction_cells; ++j) Store16(runs.cooled_by_lane[j], redone[j]);
    } else {
        runs.CorrectRunStarts();
    }

    for (int j0 = 0; j0 < run_cells; j0 += 32) {
        __m256i m[16];
        for (int i = 0; i < 16; ++i)
            m[i] =
                _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(runs.cooled_by_lane[j0 + i])),
                                        Load16(runs.cooled_by_lane[j0 + 16 + i]), 1);
        Transpose16(m);
        for (int r = 0; r < lanes; ++r)
            if (r * run_cells + j0 < spread_cells) Store32(f + r * run_cells + j0, m[r]);
    }
}

// The turned copy 32 bytes at a time: bytes reversed within each half, then the halves.
MODE13_TARGET_AVX2 void ShowFireAvx2() {
    std::uint8_t* const video = pc::VideoMemory();
    const std::uint8_t* const f = FireBuffer;
    std::memcpy(video + upright_first_byte, f, upright_cells);
    constexpr int last = upright_cells;
    const __m256i reversed = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                              15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    int d = 0;
    for (; d + 31 <= last; d += 32) {
        const __m256i cells = _mm256_shuffle_epi8(Load32(f + last - d - 31), reversed);
        Store32(video + d, _mm256_permute4x64_epi64(cells, 0x4E));
    }
    for (; d <= last; ++d) video[d] = f[last - d];
    std::memset(video + last + 1, 0, turned_bytes - last - 1);
}

}  // namespace

#endif

void SpreadFire() {
    switch (frame::SimdInUse()) {
#if defined(__x86_64__)
        case frame::Simd::avx2:
            SpreadFireAvx2();
            return;
#endif
#if defined(__SSE2__)
        case frame::Simd::sse2:
            SpreadFireSse2();
            return;
#endif
        default:
            SpreadFirePlain();
    }
}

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

void ShowFireSse2() {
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

}  // namespace

#endif

void ShowFire() {
    switch (frame::SimdInUse()) {
#if defined(__x86_64__)
        case frame::Simd::avx2:
            ShowFireAvx2();
            return;
#endif
#if defined(__SSE2__)
        case frame::Simd::sse2:
            ShowFireSse2();
            return;
#endif
        default:
            ShowFirePlain();
    }
}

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
