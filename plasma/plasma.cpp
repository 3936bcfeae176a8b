// plasma. Every pixel is a product of two sine-table values looked up through
// nested, phase-shifted indices; the frame is computed two pixels per word.
#include "plasma/plasma.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "common/pc/calls.h"

namespace plasma {

std::array<std::int16_t, sine_entries> PlasmaSine{};
frame::PaletteBytes Palette{};
std::uint16_t PlasmaPhase = 0;
std::uint8_t* FrameBuffer = nullptr;

namespace {

constexpr int columns_of_pairs = 160;
constexpr int rows = 200;
constexpr std::uint8_t mode_graphics = 0x13;
constexpr std::uint8_t mode_text = 0x03;

// The table doubled, so that an index of up to 511 needs no wrap.
std::array<std::int16_t, 512> sine_twice{};
// S[(2m) & 255] and S[(2m + 1) & 255]: a row's second factors are a run of 160 of
// one of them, from an offset of up to 128.
constexpr int parity_entries = 128 + columns_of_pairs;
std::array<std::int16_t, parity_entries> sine_even{};
std::array<std::int16_t, parity_entries> sine_odd{};
// Per column of pairs: S[a] - 99 + 256 and S[a - 1] - 99 + 256, as offsets into sine_twice.
std::array<std::int16_t, columns_of_pairs> left_offset{};
std::array<std::int16_t, columns_of_pairs> right_offset{};

std::uint8_t Wrap(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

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

void PutPixelPair(int i, int j, std::uint16_t word) {
    std::uint8_t* at = FrameBuffer + 320 * j + 2 * i;
    at[0] = static_cast<std::uint8_t>(word & 0xFF);
    at[1] = static_cast<std::uint8_t>(word >> 8);
}

// Row by row instead of column by column: each pair is independent of the others,
// so the order changes nothing but lets the stores run along the row.
void ComputeFrame(std::uint8_t* buffer) {
    const int p = PlasmaPhase & 0xFF;
    for (int i = 0; i < columns_of_pairs; ++i) {
        const int a = Wrap(p - 2 * i);
        left_offset[i] = static_cast<std::int16_t>(PlasmaSine[a] - 99 + 256);
        right_offset[i] = static_cast<std::int16_t>(PlasmaSine[Wrap(a - 1)] - 99 + 256);
    }
    for (int j = 0; j < rows; ++j) {
        // b = (2i - 159 + S[p + j]) mod 256; b + 1 reads S[b + 1] unwrapped, and
        // S[256] = S[0], so both are runs of the even or odd table.
        const int base = PlasmaSine[Wrap(p + j)] - 159;
        const int b0 = Wrap(base);
        const std::int16_t* left_factor = (b0 & 1) ? &sine_odd[b0 >> 1] : &sine_even[b0 >> 1];
        const std::int16_t* right_factor = (b0 & 1) ? &sine_even[(b0 + 1) >> 1] : &sine_odd[b0 >> 1];
        const std::int16_t* row_sine = sine_twice.data() + j;
        std::uint16_t* out = reinterpret_cast<std::uint16_t*>(buffer + 320 * j);
        for (int i = 0; i < columns_of_pairs; ++i) {
            const auto u = static_cast<std::uint16_t>(row_sine[left_offset[i]] * left_factor[i]);
            const auto v = static_cast<std::uint16_t>(row_sine[right_offset[i]] * right_factor[i]);
            out[i] = static_cast<std::uint16_t>(((v << 1) & 0xFF00) | (u >> 7));
        }
    }
}

void PresentFrame() {
    frame::WaitRetrace();
    frame::CopyBufferToScreen(FrameBuffer);
}

void Program() {
    frame::SetVideoMode(mode_graphics);
    BuildSineTable();
    FrameBuffer = static_cast<std::uint8_t*>(pc::GetMem(64000));
    BuildPalette();
    frame::UploadPalette(Palette);
    for (;;) {
        ComputeFrame(FrameBuffer);
        PlasmaPhase = static_cast<std::uint16_t>(PlasmaPhase + 3);
        PresentFrame();
        if (pc::KeyPressed()) break;
    }
    frame::SetVideoMode(mode_text);
    pc::FreeMem(FrameBuffer);
    pc::EndProgram(0);
}

}  // namespace plasma
