// plasma. Every pixel is a product of two sine-table values looked up through
// nested, phase-shifted indices; the frame is computed two pixels per word.
#include "plasma/plasma.h"

#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/frame/simd.h"
#include "common/runtime/run_time.h"

namespace plasma {

constinit thread_local std::array<std::int16_t, sine_entries> PlasmaSine{};
constinit thread_local frame::PaletteBytes Palette{};
constinit thread_local std::uint16_t PlasmaPhase = 0;
constinit thread_local std::uint8_t* FrameBuffer = nullptr;

namespace {

constexpr int columns_of_pairs = 160;
constexpr int rows = 200;

// The table doubled, so that an index of up to 511 needs no wrap.
constinit thread_local std::array<std::int16_t, 512> sine_twice{};
// S[(2m) & 255] and S[(2m + 1) & 255]: a row's second factors are a run of 160 of
// one of them, from an offset of up to 128.
constexpr int parity_entries = 128 + columns_of_pairs;
constinit thread_local std::array<std::int16_t, parity_entries> sine_even{};
constinit thread_local std::array<std::int16_t, parity_entries> sine_odd{};

std::uint8_t Wrap(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

}  // namespace

void BuildSineTable() {
    for (int i = 0; i < sine_entries; ++i) {
        double x = static_cast<double>(i) * (2.0 * std::numbers::pi) / 256.0;
        PlasmaSine[i] = static_cast<std::int16_t>(std::round(std::sin(x) * 127.0));
    }
    for (int k = 0; k < 512; ++k) sine_twice[k] = PlasmaSine[k & 0xFF];
    for (int m = 0; m < parity_entries; ++m) {
        sine_even[m] = PlasmaSine[(2 * m) & 0xFF];
        sine_odd[m] = PlasmaSine[(2 * m + 1) & 0xFF];
    }
}

void BuildPalette() {
    for (int k = 0; k < 256; ++k) {
        Palette[k * 3] = static_cast<std::uint8_t>((PlasmaSine[Wrap(k + 64)] + 128) >> 2);
        Palette[k * 3 + 1] = static_cast<std::uint8_t>((PlasmaSine[Wrap(k)] + 128) >> 2);
        Palette[k * 3 + 2] = static_cast<std::uint8_t>((PlasmaSine[Wrap(k - 96)] + 128) >> 2);
    }
}

// Column pairs outer, rows inner, every index wrapped as the formula has it; b + 1
// may reach 256, the table's last entry. The left pixel of a pair is the word's low byte.
void ComputeFramePlain(std::uint8_t* buffer) {
    const int p = PlasmaPhase & 0xFF;
    for (int i = 0; i < columns_of_pairs; ++i) {
        for (int j = 0; j < rows; ++j) {
            const int a = Wrap(p - 2 * i);
            const int b = Wrap(2 * i - 159 + PlasmaSine[Wrap(p + j)]);
            const int u = PlasmaSine[Wrap(j - 99 + PlasmaSine[a])] * PlasmaSine[b];
            const int v = PlasmaSine[Wrap(j - 99 + PlasmaSine[Wrap(a - 1)])] * PlasmaSine[b + 1];
            const auto u_word = static_cast<std::uint16_t>(u);
            const auto v_word = static_cast<std::uint16_t>(v);
            const auto word =
                static_cast<std::uint16_t>(((2 * v_word) % 65536 & 0xFF00) | (u_word >> 7));
            buffer[320 * j + 2 * i] = static_cast<std::uint8_t>(word & 0xFF);
            buffer[320 * j + 2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
        }
    }
}

#if defined(__SSE2__)

namespace {

// Per column of pairs: S[a] - 99 + 256 and S[a - 1] - 99 + 256, as offsets into sine_twice.
constinit thread_local std::array<std::int16_t, columns_of_pairs> left_offset{};
constinit thread_local std::array<std::int16_t, columns_of_pairs> right_offset{};

void ColumnOffsets(int p) {
    for (int i = 0; i < columns_of_pairs; ++i) {
        const int a = Wrap(p - 2 * i);
        left_offset[i] = static_cast<std::int16_t>(PlasmaSine[a] - 99 + 256);
        right_offset[i] = static_cast<std::int16_t>(PlasmaSine[Wrap(a - 1)] - 99 + 256);
    }
}

// b = (2i - 159 + S[p + j]) mod 256 and the unwrapped b + 1 (S[256] = S[0]) make a
// row's second factors two runs of the even and odd tables.
struct RowFactors {
    const std::int16_t* left;
    const std::int16_t* right;
};

RowFactors Factors(int p, int j) {
    const int b0 = Wrap(PlasmaSine[Wrap(p + j)] - 159);
    if (b0 & 1) return {&sine_odd[b0 >> 1], &sine_even[(b0 + 1) >> 1]};
    return {&sine_even[b0 >> 1], &sine_odd[b0 >> 1]};
}

}  // namespace

// Blocks of 8 column pairs by 8 rows. A column's first factors S[j - 99 + S[a]] are a
// run of the table down the rows, and a row's second factors a run across the
// columns, so both are plain loads; an 8x8 transpose brings the first to the
// second's layout. Each pair is independent, so the order changes nothing.
namespace {

struct Block8 {
    __m128i row[8];
};

Block8 Transpose(const __m128i (&c)[8]) {
    const __m128i t0 = _mm_unpacklo_epi16(c[0], c[1]), t1 = _mm_unpackhi_epi16(c[0], c[1]);
    const __m128i t2 = _mm_unpacklo_epi16(c[2], c[3]), t3 = _mm_unpackhi_epi16(c[2], c[3]);
    const __m128i t4 = _mm_unpacklo_epi16(c[4], c[5]), t5 = _mm_unpackhi_epi16(c[4], c[5]);
    const __m128i t6 = _mm_unpacklo_epi16(c[6], c[7]), t7 = _mm_unpackhi_epi16(c[6], c[7]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
    return {{_mm_unpacklo_epi64(u0, u4), _mm_unpackhi_epi64(u0, u4), _mm_unpacklo_epi64(u1, u5),
             _mm_unpackhi_epi64(u1, u5), _mm_unpacklo_epi64(u2, u6), _mm_unpackhi_epi64(u2, u6),
             _mm_unpacklo_epi64(u3, u7), _mm_unpackhi_epi64(u3, u7)}};
}

__m128i Load(const std::int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The column pairs' offsets and each row's second factors, for phase PlasmaPhase.
void FrameFactors(RowFactors (&rows_factors)[rows]) {
    const int p = PlasmaPhase & 0xFF;
    ColumnOffsets(p);
    for (int j = 0; j < rows; ++j) rows_factors[j] = Factors(p, j);
}

void ComputeFrameSse2(std::uint8_t* buffer) {
    RowFactors rows_factors[rows];
    FrameFactors(rows_factors);
    const __m128i high_byte = _mm_set1_epi16(static_cast<short>(0xFF00));
    for (int i0 = 0; i0 < columns_of_pairs; i0 += 8) {
        for (int j0 = 0; j0 < rows; j0 += 8) {
            __m128i left_columns[8], right_columns[8];
            for (int k = 0; k < 8; ++k) {
                left_columns[k] = Load(sine_twice.data() + j0 + left_offset[i0 + k]);
                right_columns[k] = Load(sine_twice.data() + j0 + right_offset[i0 + k]);
            }
            const Block8 left = Transpose(left_columns);
            const Block8 right = Transpose(right_columns);
            for (int m = 0; m < 8; ++m) {
                const RowFactors& f = rows_factors[j0 + m];
                const __m128i u = _mm_mullo_epi16(left.row[m], Load(f.left + i0));
                const __m128i v = _mm_mullo_epi16(right.row[m], Load(f.right + i0));
                const __m128i word = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 1), high_byte),
                                                  _mm_srli_epi16(u, 7));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + 320 * (j0 + m) + 2 * i0),
                                 word);
            }
        }
    }
}

}  // namespace

#endif

#if defined(__x86_64__)

namespace {

// Two 8x8 turns side by side, one in each half: column pairs i0 to i0 + 7 in the low
// halves and i0 + 8 to i0 + 15 in the high ones, so that each row comes out as 16
// column pairs in a row, as the row's second factors are loaded.
MODE13_TARGET_AVX2 inline void Transpose(__m256i (&c)[8]) {
    __m256i t[8], u[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = _mm256_unpacklo_epi16(c[2 * k], c[2 * k + 1]);
        t[2 * k + 1] = _mm256_unpackhi_epi16(c[2 * k], c[2 * k + 1]);
    }
    for (int k = 0; k < 2; ++k) {
        u[4 * k] = _mm256_unpacklo_epi32(t[4 * k], t[4 * k + 2]);
        u[4 * k + 1] = _mm256_unpackhi_epi32(t[4 * k], t[4 * k + 2]);
        u[4 * k + 2] = _mm256_unpacklo_epi32(t[4 * k + 1], t[4 * k + 3]);
        u[4 * k + 3] = _mm256_unpackhi_epi32(t[4 * k + 1], t[4 * k + 3]);
    }
    for (int k = 0; k < 4; ++k) {
        c[2 * k] = _mm256_unpacklo_epi64(u[k], u[4 + k]);
        c[2 * k + 1] = _mm256_unpackhi_epi64(u[k], u[4 + k]);
    }
}

// Column pair i's eight first factors from row j0, beside column pair i + 8's.
MODE13_TARGET_AVX2 inline __m256i ColumnPair(
    const std::array<std::int16_t, columns_of_pairs>& offset, int i, int j0) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load(sine_twice.data() + j0 + offset[i])),
                                   Load(sine_twice.data() + j0 + offset[i + 8]), 1);
}

// The SSE2 frame in blocks of 16 column pairs by 8 rows.
MODE13_TARGET_AVX2 void ComputeFrameAvx2(std::uint8_t* buffer) {
    RowFactors rows_factors[rows];
    FrameFactors(rows_factors);
    const __m256i high_byte = _mm256_set1_epi16(static_cast<short>(0xFF00));
    for (int i0 = 0; i0 < columns_of_pairs; i0 += 16) {
        for (int j0 = 0; j0 < rows; j0 += 8) {
            __m256i left[8], right[8];
            for (int k = 0; k < 8; ++k) {
                left[k] = ColumnPair(left_offset, i0 + k, j0);
                right[k] = ColumnPair(right_offset, i0 + k, j0);
            }
            Transpose(left);
            Transpose(right);
            for (int m = 0; m < 8; ++m) {
                const RowFactors& f = rows_factors[j0 + m];
                const __m256i u = _mm256_mullo_epi16(
                    left[m], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.left + i0)));
                const __m256i v = _mm256_mullo_epi16(
                    right[m], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.right + i0)));
                const __m256i word = _mm256_or_si256(
                    _mm256_and_si256(_mm256_slli_epi16(v, 1), high_byte), _mm256_srli_epi16(u, 7));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(buffer + 320 * (j0 + m) + 2 * i0),
                                    word);
            }
        }
    }
}

}  // namespace

#endif

void ComputeFrame(std::uint8_t* buffer) {
    switch (frame::SimdInUse()) {
#if defined(__x86_64__)
        case frame::Simd::avx2:
            ComputeFrameAvx2(buffer);
            return;
#endif
#if defined(__SSE2__)
        case frame::Simd::sse2:
            ComputeFrameSse2(buffer);
            return;
#endif
        default:
            ComputeFramePlain(buffer);
    }
}

void PresentFrame() {
    frame::WaitRetrace();
    frame::CopyBufferToScreen(FrameBuffer);
}

void Program() {
    frame::SetVideoMode(frame::mode_graphics);
    BuildSineTable();
    FrameBuffer = static_cast<std::uint8_t*>(runtime::GetMem(64000));
    BuildPalette();
    frame::UploadPalette(Palette);
    for (;;) {
        ComputeFrame(FrameBuffer);
        PlasmaPhase = static_cast<std::uint16_t>(PlasmaPhase + 3);
        PresentFrame();
        if (runtime::KeyPressed()) break;
    }
    frame::SetVideoMode(frame::mode_text);
    runtime::FreeMem(FrameBuffer);
    runtime::EndProgram(0);
}

}  // namespace plasma
