// Frame composition: the cloud's points are plotted over last frame's picture, an
// in-place neighbour average spreads and dims everything, the top two bits of each
// pixel pick a colour ramp by quadrant, and a monogram goes in the corner.
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/frame/simd.h"
#include "common/pc/calls.h"
#include "spin/spin.h"

namespace spin {

namespace {

using Curve = std::array<std::uint8_t, 64>;

constexpr Curve LinearCurve() {
    Curve c{};
    for (int i = 1; i < 64; ++i) c[i] = static_cast<std::uint8_t>(i < 32 ? i + 1 : i);
    return c;
}
constexpr Curve linear = LinearCurve();
constexpr Curve quick{0,  0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  3,  3,  3,  4,
                      4,  5,  6,  6,  7,  7,  8,  9,  10, 10, 11, 12, 13, 14, 15, 16,
                      17, 18, 19, 20, 21, 22, 23, 25, 26, 27, 28, 30, 31, 33, 34, 35,
                      37, 38, 40, 42, 43, 45, 47, 48, 50, 52, 54, 55, 57, 59, 61, 63};
constexpr Curve keen{0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,
                     1,  1,  2,  2,  2,  3,  3,  3,  4,  4,  5,  5,  6,  6,  7,  8,
                     9,  9,  10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 22, 23, 25, 27,
                     28, 30, 32, 34, 36, 38, 40, 42, 45, 47, 49, 52, 55, 57, 60, 63};

constexpr frame::PaletteBytes BuildPalette() {
    // Red, green and blue curves of banks 0-3: magenta, yellow, cyan and blue ramps to white.
    const std::array<std::array<const Curve*, 3>, 4> banks{{
        {&linear, &quick, &linear},
        {&linear, &linear, &quick},
        {&quick, &linear, &linear},
        {&keen, &quick, &linear},
    }};
    frame::PaletteBytes p{};
    for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < 64; ++i) {
            for (int c = 0; c < 3; ++c) p[(b * 64 + i) * 3 + c] = (*banks[b][c])[i];
        }
    }
    return p;
}

// "MXD" in a 3x5 font; '#' lit, '+' the dim corner of the D, '.' dark. Lit and dark
// pixels carry different bank bits on purpose: every bank's 63 is white and 0 black.
constexpr std::string_view mark_rows[mark_height] = {
    "#.#.#.#.##..", "###.#.#.#.#.", "###..#..#.#.", "#.#.#.#.#.#.", "#.#.#.#.##+.",
};
static_assert([] {
    for (std::string_view row : mark_rows) {
        if (row.size() != mark_width) return false;
    }
    return true;
}());

constexpr std::array<std::uint8_t, mark_width * mark_height> BuildCornerMark() {
    constexpr std::array<std::uint8_t, 3> lit{0x3F, 0x7F, 0xFF};
    constexpr std::array<std::uint8_t, 3> dark{0x00, 0x40, 0xC0};
    constexpr std::uint8_t dim_magenta = 0x0F;
    std::array<std::uint8_t, mark_width * mark_height> mark{};
    for (int r = 0; r < mark_height; ++r) {
        for (int c = 0; c < mark_width; ++c) {
            const int letter = c / 4;
            const char ch = mark_rows[r][c];
            mark[r * mark_width + c] = ch == '#'   ? lit[letter]
                                       : ch == '+' ? dim_magenta
                                                   : dark[letter];
        }
    }
    return mark;
}

constexpr std::array<std::uint16_t, picture_height> BuildRowOffsets() {
    std::array<std::uint16_t, picture_height> offsets{};
    for (int r = 0; r < picture_height; ++r)
        offsets[r] = static_cast<std::uint16_t>(r * picture_width);
    return offsets;
}

constexpr int first_filtered_row = 2;
constexpr int last_filtered_row = picture_height - 3;  // 197
constexpr int half_width = picture_width / 2;
constexpr int half_height = picture_height / 2;
constexpr std::uint8_t bank_top_left = 0x40;
constexpr std::uint8_t bank_top_right = 0x80;
constexpr std::uint8_t bank_bottom_left = 0xC0;
constexpr std::uint16_t dash = plotted_intensity << 8 | plotted_intensity;

#if defined(__SSE2__)

// Sixteen pixels at a time. Four intensities of at most 63 sum to at most 252, so
// byte lanes never carry into each other.
static_assert(std::endian::native == std::endian::little,
              "even columns are the low bytes of words");
using Lanes = std::uint8_t __attribute__((vector_size(16)));
constexpr int lane_count = 16;
constexpr int row_vectors = picture_width / lane_count;
static_assert(picture_width % lane_count == 0);

inline Lanes Load(const std::uint8_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(std::uint8_t* p, Lanes v) {
    std::memcpy(p, &v, sizeof v);
}
inline Lanes Splat(std::uint8_t b) {
    Lanes v;
    std::memset(&v, b, sizeof v);
    return v;
}
// The same sixteen pixels as eight little-endian words: even column in the low
// byte, odd column in the high byte.
using Words = std::uint16_t __attribute__((vector_size(16)));
static_assert(sizeof(Words) == sizeof(Lanes));
constexpr std::uint16_t odd_intensity = 0x3F00;
constexpr std::uint16_t even_intensity = 0x003F;

// A quarter of each odd lane's sum, even lanes cleared. Shifting whole words moves
// the even byte's low bits into the odd byte's top, which the mask removes again.
inline Lanes QuarterOfOdd(Lanes sum) {
    return reinterpret_cast<Lanes>((reinterpret_cast<Words>(sum) >> 2) & odd_intensity);
}
inline Lanes QuarterOfEven(Lanes sum) {
    return reinterpret_cast<Lanes>((reinterpret_cast<Words>(sum) >> 2) & even_intensity);
}
// Lane i of the result is lane i - 1 of `current`, lane 0 the last lane of `previous`.
inline Lanes LeftNeighbours(Lanes previous, Lanes current) {
    // Two register shifts; a general shuffle would go through memory.
    return reinterpret_cast<Lanes>(
        _mm_or_si128(_mm_slli_si128(reinterpret_cast<__m128i>(current), 1),
                     _mm_srli_si128(reinterpret_cast<__m128i>(previous), 15)));
}

// Strips the bank bits of a row before the filter reads it, and keeps the corner
// mark's area at zero so the mark never feeds the glow.
void PrepareRow(std::uint8_t* pic, int r) {
    std::uint8_t* row = pic + RowOffsets[r];
    const Lanes intensity = Splat(intensity_bits);
    for (int v = 0; v < row_vectors; ++v)
        Store(row + v * lane_count, Load(row + v * lane_count) & intensity);
    if (r >= mark_row) std::memset(row + mark_column, 0, mark_width);
}

// One row, in place, with the same result as visiting its pixels left to right.
// Odd columns read only the rows above (new) and below (old); even columns take the
// new odd pixel on their left and the old one on their right, so each vector finds
// its odd pixels first and its even ones from them. Column 319's upper-right
// diagonal wraps onto column 0, which the first vector has stored by then.
void AverageRow(std::uint8_t* pic, int r) {
    std::uint8_t* const row = pic + RowOffsets[r];
    Lanes previous_odd{};
    previous_odd[lane_count - 1] = row[-1];
    for (int v = 0; v < row_vectors; ++v) {
        std::uint8_t* p = row + v * lane_count;
        const Lanes diagonals = Load(p - picture_width - 1) + Load(p - picture_width + 1) +
                                Load(p + picture_width - 1) + Load(p + picture_width + 1);
        const Lanes odd_result = QuarterOfOdd(diagonals);
        const Lanes crosses = LeftNeighbours(previous_odd, odd_result) + Load(p + 1) +
                              Load(p - picture_width) + Load(p + picture_width);
        Store(p, odd_result | QuarterOfEven(crosses));
        previous_odd = odd_result;
    }
}

void ColourRow(std::uint8_t* pic, int r) {
    std::uint8_t* row = pic + RowOffsets[r];
    const Lanes left = Splat(r < half_height ? bank_top_left : bank_bottom_left);
    for (int c = 0; c < half_width; c += lane_count) Store(row + c, Load(row + c) | left);
    if (r >= half_height) return;
    const Lanes right = Splat(bank_top_right);
    for (int c = half_width; c < picture_width; c += lane_count)
        Store(row + c, Load(row + c) | right);
}

#endif

#if defined(__x86_64__)

// The same rows 32 pixels at a time.
constexpr int wide_lane_count = 32;
constexpr int wide_row_vectors = picture_width / wide_lane_count;
static_assert(picture_width % wide_lane_count == 0 && half_width % wide_lane_count == 0);

MODE13_TARGET_AVX2 inline __m256i LoadWide(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
MODE13_TARGET_AVX2 inline void StoreWide(std::uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

MODE13_TARGET_AVX2 void PrepareRowAvx2(std::uint8_t* pic, int r) {
    std::uint8_t* row = pic + RowOffsets[r];
    const __m256i intensity = _mm256_set1_epi8(static_cast<char>(intensity_bits));
    for (int v = 0; v < wide_row_vectors; ++v) {
        std::uint8_t* p = row + v * wide_lane_count;
        StoreWide(p, _mm256_and_si256(LoadWide(p), intensity));
    }
    if (r >= mark_row) std::memset(row + mark_column, 0, mark_width);
}

MODE13_TARGET_AVX2 void AverageRowAvx2(std::uint8_t* pic, int r) {
    std::uint8_t* const row = pic + RowOffsets[r];
    const __m256i odd = _mm256_set1_epi16(static_cast<short>(odd_intensity));
    const __m256i even = _mm256_set1_epi16(even_intensity);
    // Only the last lane counts: the new pixel left of the row's first.
    __m256i previous_odd = _mm256_set1_epi8(static_cast<char>(row[-1]));
    for (int v = 0; v < wide_row_vectors; ++v) {
        std::uint8_t* p = row + v * wide_lane_count;
        const __m256i diagonals = _mm256_add_epi8(
            _mm256_add_epi8(LoadWide(p - picture_width - 1), LoadWide(p - picture_width + 1)),
            _mm256_add_epi8(LoadWide(p + picture_width - 1), LoadWide(p + picture_width + 1)));
        const __m256i odd_result = _mm256_and_si256(_mm256_srli_epi16(diagonals, 2), odd);
        // Each lane the one before it, across the halves and from the vector before.
        const __m256i left = _mm256_alignr_epi8(
            odd_result, _mm256_permute2x128_si256(previous_odd, odd_result, 0x21), 15);
        const __m256i crosses = _mm256_add_epi8(
            _mm256_add_epi8(left, LoadWide(p + 1)),
            _mm256_add_epi8(LoadWide(p - picture_width), LoadWide(p + picture_width)));
        StoreWide(
            p, _mm256_or_si256(odd_result, _mm256_and_si256(_mm256_srli_epi16(crosses, 2), even)));
        previous_odd = odd_result;
    }
}

MODE13_TARGET_AVX2 void ColourRowAvx2(std::uint8_t* pic, int r) {
    std::uint8_t* row = pic + RowOffsets[r];
    const __m256i left =
        _mm256_set1_epi8(static_cast<char>(r < half_height ? bank_top_left : bank_bottom_left));
    for (int c = 0; c < half_width; c += wide_lane_count)
        StoreWide(row + c, _mm256_or_si256(LoadWide(row + c), left));
    if (r >= half_height) return;
    const __m256i right = _mm256_set1_epi8(static_cast<char>(bank_top_right));
    for (int c = half_width; c < picture_width; c += wide_lane_count)
        StoreWide(row + c, _mm256_or_si256(LoadWide(row + c), right));
}

#endif

}  // namespace

const frame::PaletteBytes Palette = BuildPalette();
const std::array<std::uint8_t, mark_width* mark_height> CornerMark = BuildCornerMark();
const std::array<std::uint16_t, picture_height> RowOffsets = BuildRowOffsets();

void PlotPoints() {
    std::uint8_t* pic = Picture();
    for (const ScreenPoint& p : ProjectedPoints) {
        // As unsigned, negative rows and columns are out of range too.
        if (static_cast<std::uint16_t>(p.row) >= picture_height ||
            static_cast<std::uint16_t>(p.column) >= picture_width - 1)
            continue;
        std::memcpy(pic + RowOffsets[p.row] + p.column, &dash, sizeof dash);
    }
}

// The filter as defined, a step at a time. The average visits the pixels from the
// first of row 2 to the last of row 197 in order, each replaced at once by a quarter
// of the sum of four neighbours, so that it reads the new pixels before it and the
// old ones after: for an even column the pixels beside, above and below it, for an
// odd column its four diagonal neighbours. The corner mark's area is cleared first so
// that the mark never feeds the glow.
void GlowFilterPlain(std::uint8_t* pic) {
    constexpr int w = picture_width;
    for (int p = 0; p < picture_bytes; ++p) pic[p] &= intensity_bits;
    for (int r = mark_row; r < picture_height; ++r) {
        for (int c = mark_column; c < w; ++c) pic[r * w + c] = 0;
    }
    for (int p = 0; p < first_filtered_row * w; ++p) pic[p] = 0;
    for (int p = first_filtered_row * w; p < (last_filtered_row + 1) * w; ++p) {
        const int sum = p % 2 == 0
                            ? pic[p - 1] + pic[p + 1] + pic[p - w] + pic[p + w]
                            : pic[p - w - 1] + pic[p - w + 1] + pic[p + w - 1] + pic[p + w + 1];
        pic[p] = static_cast<std::uint8_t>(sum / 4);
    }
    for (int p = (last_filtered_row + 1) * w; p < picture_bytes; ++p) pic[p] = 0;
    for (int r = 0; r < mark_height; ++r) {
        for (int c = 0; c < mark_width; ++c)
            pic[(mark_row + r) * w + mark_column + c] = CornerMark[r * mark_width + c];
    }
    for (int r = 0; r < picture_height; ++r) {
        for (int c = 0; c < w; ++c) {
            std::uint8_t bank = 0;
            if (r < half_height)
                bank = c < half_width ? bank_top_left : bank_top_right;
            else if (c < half_width)
                bank = bank_bottom_left;
            pic[r * w + c] = static_cast<std::uint8_t>(pic[r * w + c] | bank);
        }
    }
}

namespace {

// One sweep down the picture: each row is masked two rows ahead of the filter (the
// filter reads one row below and, at column 319, the first pixel of the row after),
// and coloured once the row below it has been filtered and no longer reads it. The
// rows' routines are those of one instruction set.
template <void (*Prepare)(std::uint8_t*, int), void (*Average)(std::uint8_t*, int),
          void (*Colour)(std::uint8_t*, int)>
inline void Sweep(std::uint8_t* pic) {
    std::memset(pic, 0, RowOffsets[first_filtered_row]);
    Prepare(pic, first_filtered_row);
    Prepare(pic, first_filtered_row + 1);
    for (int r = first_filtered_row; r <= last_filtered_row; ++r) {
        if (r + 2 < picture_height) Prepare(pic, r + 2);
        Average(pic, r);
        if (r == first_filtered_row) {
            Colour(pic, 0);
            Colour(pic, 1);
        } else {
            Colour(pic, r - 1);
        }
    }
    std::memset(pic + RowOffsets[last_filtered_row + 1], 0, 2 * picture_width);
    for (int r = 0; r < mark_height; ++r)
        std::memcpy(pic + RowOffsets[mark_row + r] + mark_column,
                    CornerMark.data() + r * mark_width, mark_width);
    for (int r = last_filtered_row; r < picture_height; ++r) Colour(pic, r);
}

#if defined(__x86_64__)
MODE13_TARGET_AVX2 void GlowFilterAvx2(std::uint8_t* pic) {
    Sweep<PrepareRowAvx2, AverageRowAvx2, ColourRowAvx2>(pic);
}
#endif

}  // namespace

void GlowFilter() {
    std::uint8_t* pic = Picture();
    switch (frame::SimdInUse()) {
#if defined(__x86_64__)
        case frame::Simd::avx2:
            GlowFilterAvx2(pic);
            return;
#endif
#if defined(__SSE2__)
        case frame::Simd::sse2:
            Sweep<PrepareRow, AverageRow, ColourRow>(pic);
            return;
#endif
        default:
            GlowFilterPlain(pic);
    }
}

void ComposeFrame() {
    PlotPoints();
    GlowFilter();
    frame::CopyBufferToScreen(Picture());
    frame::WaitRetrace();
}

}  // namespace spin
