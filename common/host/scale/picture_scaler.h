// Puts a picture of the display into 32-bit pixels, a window's or a video frame's:
// shown at 4:3 as a monitor of the period shows both 320x200 and 720x400, with black
// bars around it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/pc/picture.h"

namespace host {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

inline constexpr int display_aspect_width = 4;
inline constexpr int display_aspect_height = 3;

// The largest 4:3 rectangle centred in an area of that size.
ScreenRect Letterbox(int area_width, int area_height);

// Nearest-pixel scaling of pictures into 32-bit pixels, the picture's colours given
// in the target's pixel format. The column map is kept between pictures of one size.
class PictureScaler {
public:
    // Draws `picture` letterboxed into `pixels` (`pitch` pixels per row); the bars
    // around it are filled with `black`.
    void Draw(const pc::Picture& picture, std::span<const std::uint32_t> colours,
              std::uint32_t black, std::uint32_t* pixels, int width, int height, int pitch);
    // The same, but as if enlarged by whole pixels and then scaled, filtered, into
    // the rectangle: where a target pixel straddles two source pixels it gets a mix
    // of both, so that strokes one source pixel wide all look equally wide. The
    // colours must have 8 bits per component.
    void DrawSoftened(const pc::Picture& picture, std::span<const std::uint32_t> colours,
                      std::uint32_t black, std::uint32_t* pixels, int width, int height, int pitch);

    // One target pixel of the softened scale: source pixel `first`, mixed with the
    // next by weight/256.
    struct Tap {
        std::uint16_t first = 0;
        std::uint16_t weight = 0;
    };
    static std::vector<Tap> Taps(int source_count, int target_count);

private:
    // How many target columns each source column becomes, and whether that is the
    // same whole number for all of them.
    struct Runs {
        std::vector<std::uint16_t> run;
        int uniform = 0;
        int longest = 0;
    };
    void Prepare(int source_width, const ScreenRect& rect);
    void PrepareSoftened(int source_width, int source_height, const ScreenRect& rect);
    // One source row enlarged into `out` (the target's width, and room for the
    // stores of short runs past its end): from colour indices, or from colours.
    static void Enlarge(const std::uint8_t* source, int count, const std::uint32_t* colours,
                        const Runs& runs, std::uint32_t* out);
    static void EnlargeColours(const std::uint32_t* colours, int count, const Runs& runs,
                               std::uint32_t* out);

    int source_width_ = 0;
    ScreenRect rect_;
    Runs nearest_;
    std::vector<std::uint32_t> scratch_row_;

    // Softened scale: for the picture's size and the rectangle, the taps of every
    // target column and row, the columns that mix two source columns, and each source
    // column's run of target columns; whether a row at a seam is mixed in the source's
    // columns and then enlarged (where no column mixes), or mixed enlarged.
    int softened_width_ = 0, softened_height_ = 0;
    ScreenRect softened_rect_;
    std::vector<Tap> column_taps_;
    std::vector<Tap> row_taps_;
    std::vector<std::uint16_t> seam_columns_;
    Runs softened_runs_;
    bool mix_in_source_ = false;
    // Two source rows: their colours, and enlarged where rows are mixed enlarged.
    struct MadeRow {
        int from = -1;
        std::vector<std::uint32_t> colours;
        std::vector<std::uint32_t> enlarged;
    };
    std::array<MadeRow, 2> made_rows_;
    std::vector<std::uint32_t> mixed_colours_;
};

// Draw and DrawSoftened one target pixel at a time, straight from their rules: the
// references the scaler is checked against. As there, a picture without pixels
// leaves the rectangle as it was.
void DrawPlain(const pc::Picture& picture, std::span<const std::uint32_t> colours,
               std::uint32_t black, std::uint32_t* pixels, int width, int height, int pitch);
void DrawSoftenedPlain(const pc::Picture& picture, std::span<const std::uint32_t> colours,
                       std::uint32_t black, std::uint32_t* pixels, int width, int height,
                       int pitch);

}  // namespace host
