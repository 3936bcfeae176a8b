// Nearest-pixel and softened scaling. A target row is made once per source row and
// copied for the rows that repeat it, so the cost is one colour lookup per source pixel
// of a source row plus a memory copy; the softened scale adds a mix at the seams.
#include "common/host/scale/picture_scaler.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

ScreenRect Letterbox(int area_width, int area_height) {
    if (area_width <= 0 || area_height <= 0) return {};
    ScreenRect r;
    if (static_cast<long>(area_width) * display_aspect_height <=
        static_cast<long>(area_height) * display_aspect_width) {
        r.width = area_width;
        r.height = static_cast<int>(static_cast<long>(area_width) * display_aspect_height /
                                    display_aspect_width);
    } else {
        r.height = area_height;
        r.width = static_cast<int>(static_cast<long>(area_height) * display_aspect_width /
                                   display_aspect_height);
    }
    r.x = (area_width - r.width) / 2;
    r.y = (area_height - r.height) / 2;
    return r;
}

namespace {

// Runs of up to this many pixels are written as one fixed-width store, the excess
// overwritten by the next run.
constexpr int short_run_limit = 8;

// The source pixel whose span holds the centre of target pixel i of n.
int NearestSource(int i, int n, int source_n) {
    return static_cast<int>((static_cast<long>(2 * i + 1) * source_n) / (2L * n));
}

}  // namespace

void PictureScaler::Prepare(int source_width, const ScreenRect& rect) {
    if (source_width == source_width_ && rect == rect_) return;
    source_width_ = source_width;
    rect_ = rect;
    nearest_.run.assign(static_cast<std::size_t>(source_width), 0);
    for (int x = 0; x < rect.width; ++x) ++nearest_.run[NearestSource(x, rect.width, source_width)];
    nearest_.uniform = nearest_.run.front();
    nearest_.longest = 0;
    for (std::uint16_t run : nearest_.run) {
        if (run != nearest_.uniform) nearest_.uniform = 0;
        nearest_.longest = std::max<int>(nearest_.longest, run);
    }
    scratch_row_.resize(static_cast<std::size_t>(rect.width) + short_run_limit);
}

namespace {

// One source row into a target row, each source pixel repeated `Run` times.
template <int Run>
void RepeatEach(const std::uint8_t* source, int count, const std::uint32_t* colours,
                std::uint32_t* out) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t c = colours[source[i]];
        for (int k = 0; k < Run; ++k) *out++ = c;
    }
}

// Whether Enlarge writes past the row's end (by less than short_run_limit pixels).
bool StoresPastTheEnd(int uniform, int longest) {
    return (uniform < 1 || uniform > 4) && longest <= short_run_limit;
}

}  // namespace

void PictureScaler::Enlarge(const std::uint8_t* source, int count, const std::uint32_t* colours,
                            const Runs& runs, std::uint32_t* out) {
    switch (runs.uniform) {
        case 1:
            RepeatEach<1>(source, count, colours, out);
            return;
        case 2:
            RepeatEach<2>(source, count, colours, out);
            return;
        case 3:
            RepeatEach<3>(source, count, colours, out);
            return;
        case 4:
            RepeatEach<4>(source, count, colours, out);
            return;
        default:
            break;
    }
    if (runs.longest <= short_run_limit) {
        for (int x = 0; x < count; ++x) {
            const std::uint32_t c = colours[source[x]];
            for (int k = 0; k < short_run_limit; ++k) out[k] = c;
            out += runs.run[x];
        }
    } else {
        for (int x = 0; x < count; ++x) out = std::fill_n(out, runs.run[x], colours[source[x]]);
    }
}

namespace {

// Every index has a colour; those the picture's colour table lacks are black.
std::array<std::uint32_t, 256> ColourTable(std::span<const std::uint32_t> colours,
                                           std::uint32_t black) {
    std::array<std::uint32_t, 256> table;
    table.fill(black);
    std::copy_n(colours.begin(), std::min<std::size_t>(colours.size(), table.size()),
                table.begin());
    return table;
}

void FillBars(const ScreenRect& rect, std::uint32_t black, std::uint32_t* pixels, int width,
              int height, int pitch) {
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(y) * pitch;
        if (y < rect.y || y >= rect.y + rect.height) {
            std::fill(row, row + width, black);
            continue;
        }
        std::fill(row, row + rect.x, black);
        std::fill(row + rect.x + rect.width, row + width, black);
    }
}

}  // namespace

void PictureScaler::Draw(const pc::Picture& picture, std::span<const std::uint32_t> colours,
                         std::uint32_t black, std::uint32_t* pixels, int width, int height,
                         int pitch) {
    const ScreenRect rect = Letterbox(width, height);
    FillBars(rect, black, pixels, width, height, pitch);
    if (rect.width == 0 || picture.width == 0 || picture.height == 0) return;

    Prepare(picture.width, rect);
    const std::array<std::uint32_t, 256> table = ColourTable(colours, black);
    const bool past_the_end = StoresPastTheEnd(nearest_.uniform, nearest_.longest);
    const std::size_t row_bytes = static_cast<std::size_t>(rect.width) * sizeof(std::uint32_t);
    int made_from = -1;
    const std::uint32_t* made = nullptr;
    for (int y = 0; y < rect.height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(rect.y + y) * pitch + rect.x;
        const int source_row = NearestSource(y, rect.height, picture.height);
        if (source_row == made_from) {
            std::memcpy(row, made, row_bytes);
            continue;
        }
        const std::uint8_t* source =
            picture.pixels.data() + static_cast<std::size_t>(source_row) * picture.width;
        if (past_the_end) {
            Enlarge(source, picture.width, table.data(), nearest_, scratch_row_.data());
            std::memcpy(row, scratch_row_.data(), row_bytes);
        } else {
            Enlarge(source, picture.width, table.data(), nearest_, row);
        }
        made_from = source_row;
        made = row;
    }
}

// The source is first enlarged k times (the least whole number that reaches the
// target), then sampled linearly at the centre of each target pixel.
std::vector<PictureScaler::Tap> PictureScaler::Taps(int source_count, int target_count) {
    std::vector<Tap> taps(static_cast<std::size_t>(std::max(target_count, 0)));
    if (source_count <= 0 || target_count <= 0) return taps;
    const long k =
        std::max(1L, (static_cast<long>(target_count) + source_count - 1) / source_count);
    const long twice_target = 2L * target_count;
    for (int i = 0; i < target_count; ++i) {
        // The sample in enlarged pixels, less half a pixel, in units of 1/(2 target).
        const long at = std::max(0L, (2L * i + 1) * source_count * k - target_count);
        const long pixel = at / twice_target;
        const long fraction = at % twice_target;
        const long first = pixel / k;
        const long second = std::min<long>((pixel + 1) / k, source_count - 1);
        taps[i].first = static_cast<std::uint16_t>(std::min<long>(first, source_count - 1));
        taps[i].weight =
            static_cast<std::uint16_t>(second != first ? fraction * 256 / twice_target : 0);
    }
    return taps;
}

#if defined(__SSE2__)

namespace {

// a and b mixed by w/256 of b, each 8-bit component on its own.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    const std::uint32_t odd = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const std::uint32_t even =
        (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return odd | even;
}

// Two rows mixed pixel by pixel, w/256 of `b` (w from 1 to 255), four pixels at a time:
// each component widened to 16 bits, where a·(256 - w) + b·w is at most 255·256.
void MixRows(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t w, std::uint32_t* out,
             int count) {
    const __m128i weight_a = _mm_set1_epi16(static_cast<short>(256 - w));
    const __m128i weight_b = _mm_set1_epi16(static_cast<short>(w));
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), weight_a),
                                          _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), weight_b));
        const __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), weight_a),
                                           _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), weight_b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8)));
    }
    for (; i < count; ++i) out[i] = Mix(a[i], b[i], w);
}

// Each of `count` colours repeated `Run` times, four source pixels at a time.
template <int Run>
void RepeatColours(const std::uint32_t* colours, int count, std::uint32_t* out) {
    int i = 0;
    for (; i + 4 <= count; i += 4, out += 4 * Run) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + i));
        auto* o = reinterpret_cast<__m128i*>(out);
        if constexpr (Run == 2) {
            _mm_storeu_si128(o, _mm_unpacklo_epi32(c, c));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(c, c));
        } else if constexpr (Run == 3) {
            _mm_storeu_si128(o, _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 0, 0)));
            _mm_storeu_si128(o + 1, _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 2, 1, 1)));
            _mm_storeu_si128(o + 2, _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 3, 3, 2)));
        } else {
            static_assert(Run == 4);
            _mm_storeu_si128(o, _mm_shuffle_epi32(c, _MM_SHUFFLE(0, 0, 0, 0)));
            _mm_storeu_si128(o + 1, _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 1, 1, 1)));
            _mm_storeu_si128(o + 2, _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 2, 2, 2)));
            _mm_storeu_si128(o + 3, _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 3, 3, 3)));
        }
    }
    for (; i < count; ++i)
        for (int k = 0; k < Run; ++k) *out++ = colours[i];
}

// The colours of `count` indices, four at a time.
void LookUp(const std::uint8_t* source, int count, const std::uint32_t* table, std::uint32_t* out) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        std::uint32_t four = 0;
        std::memcpy(&four, source + i, sizeof four);
        const __m128i c = _mm_setr_epi32(
            static_cast<int>(table[four & 0xFF]), static_cast<int>(table[four >> 8 & 0xFF]),
            static_cast<int>(table[four >> 16 & 0xFF]), static_cast<int>(table[four >> 24]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), c);
    }
    for (; i < count; ++i) out[i] = table[source[i]];
}

}  // namespace

void PictureScaler::EnlargeColours(const std::uint32_t* colours, int count, const Runs& runs,
                                   std::uint32_t* out) {
    switch (runs.uniform) {
        case 1:
            std::copy_n(colours, count, out);
            return;
        case 2:
            RepeatColours<2>(colours, count, out);
            return;
        case 3:
            RepeatColours<3>(colours, count, out);
            return;
        case 4:
            RepeatColours<4>(colours, count, out);
            return;
        default:
            break;
    }
    if (runs.longest <= short_run_limit) {
        for (int x = 0; x < count; ++x) {
            const std::uint32_t c = colours[x];
            for (int k = 0; k < short_run_limit; ++k) out[k] = c;
            out += runs.run[x];
        }
    } else {
        for (int x = 0; x < count; ++x) out = std::fill_n(out, runs.run[x], colours[x]);
    }
}

void PictureScaler::PrepareSoftened(int source_width, int source_height, const ScreenRect& rect) {
    if (source_width == softened_width_ && source_height == softened_height_ &&
        rect == softened_rect_)
        return;
    softened_width_ = source_width;
    softened_height_ = source_height;
    softened_rect_ = rect;
    column_taps_ = Taps(source_width, rect.width);
    row_taps_ = Taps(source_height, rect.height);
    // Every target column starts as a copy of its tap's first source column; the few
    // that straddle two are mixed afterwards.
    Runs& runs = softened_runs_;
    runs.run.assign(static_cast<std::size_t>(source_width), 0);
    seam_columns_.clear();
    for (int x = 0; x < rect.width; ++x) {
        const Tap& t = column_taps_[x];
        ++runs.run[t.first];
        if (t.weight != 0) seam_columns_.push_back(static_cast<std::uint16_t>(x));
    }
    runs.uniform = runs.run.front();
    runs.longest = 0;
    for (std::uint16_t run : runs.run) {
        if (run != runs.uniform) runs.uniform = 0;
        runs.longest = std::max<int>(runs.longest, run);
    }
    // Where the columns are whole repeats, a row at a seam is mixed in the source's
    // columns and then enlarged, a fraction of the work; else the enlarged rows are
    // mixed, which costs less than mixing the seam columns of each on their own.
    mix_in_source_ = seam_columns_.empty();
    const std::size_t wide = static_cast<std::size_t>(rect.width) + short_run_limit;
    for (MadeRow& row : made_rows_) {
        row.colours.resize(static_cast<std::size_t>(source_width));
        row.enlarged.resize(wide);
    }
    mixed_colours_.resize(static_cast<std::size_t>(source_width));
    scratch_row_.resize(std::max(scratch_row_.size(), wide));
}

// A row of the picture is made once (its colours, and enlarged where rows are mixed
// enlarged) for every target row that copies it or mixes it with its neighbour. Target
// columns are whole repeats of source pixels but at their seams; target rows are
// copies of one enlargement but at theirs, where two made rows are mixed.
void PictureScaler::DrawSoftened(const pc::Picture& picture, std::span<const std::uint32_t> colours,
                                 std::uint32_t black, std::uint32_t* pixels, int width, int height,
                                 int pitch) {
    const ScreenRect rect = Letterbox(width, height);
    FillBars(rect, black, pixels, width, height, pitch);
    if (rect.width == 0 || rect.height == 0 || picture.width == 0 || picture.height == 0) return;

    PrepareSoftened(picture.width, picture.height, rect);
    const std::array<std::uint32_t, 256> table = ColourTable(colours, black);
    for (MadeRow& row : made_rows_) row.from = -1;
    auto made = [&](int source_row) -> const MadeRow& {
        for (const MadeRow& row : made_rows_)
            if (row.from == source_row) return row;
        // Rows are used in order, so the older of the two is the one to replace.
        MadeRow& row = made_rows_[made_rows_[0].from < made_rows_[1].from ? 0 : 1];
        const std::uint8_t* source =
            picture.pixels.data() + static_cast<std::size_t>(source_row) * picture.width;
        LookUp(source, picture.width, table.data(), row.colours.data());
        row.from = source_row;
        if (mix_in_source_) return row;
        std::uint32_t* out = row.enlarged.data();
        EnlargeColours(row.colours.data(), picture.width, softened_runs_, out);
        for (std::uint16_t x : seam_columns_) {
            const Tap& t = column_taps_[x];
            out[x] = Mix(row.colours[t.first], row.colours[t.first + 1], t.weight);
        }
        return row;
    };
    const bool past_the_end = StoresPastTheEnd(softened_runs_.uniform, softened_runs_.longest);
    const std::size_t row_bytes = static_cast<std::size_t>(rect.width) * sizeof(std::uint32_t);
    // The last target row drawn without a mix, and its source row.
    int copied_from = -1;
    const std::uint32_t* copied = nullptr;
    for (int y = 0; y < rect.height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(rect.y + y) * pitch + rect.x;
        const Tap& t = row_taps_[y];
        const MadeRow& upper = made(t.first);
        if (t.weight == 0) {
            if (t.first == copied_from) {
                std::memcpy(row, copied, row_bytes);
            } else if (!mix_in_source_) {
                std::memcpy(row, upper.enlarged.data(), row_bytes);
            } else if (past_the_end) {
                EnlargeColours(upper.colours.data(), picture.width, softened_runs_,
                               scratch_row_.data());
                std::memcpy(row, scratch_row_.data(), row_bytes);
            } else {
                EnlargeColours(upper.colours.data(), picture.width, softened_runs_, row);
            }
            copied_from = t.first;
            copied = row;
            continue;
        }
        // Made second, the lower row replaces the older of the two, never the upper.
        const MadeRow& lower = made(t.first + 1);
        if (!mix_in_source_) {
            MixRows(upper.enlarged.data(), lower.enlarged.data(), t.weight, row, rect.width);
            continue;
        }
        MixRows(upper.colours.data(), lower.colours.data(), t.weight, mixed_colours_.data(),
                picture.width);
        if (past_the_end) {
            EnlargeColours(mixed_colours_.data(), picture.width, softened_runs_,
                           scratch_row_.data());
            std::memcpy(row, scratch_row_.data(), row_bytes);
        } else {
            EnlargeColours(mixed_colours_.data(), picture.width, softened_runs_, row);
        }
    }
}

#else

// Without SSE2 the plain version is the softened scale.
void PictureScaler::DrawSoftened(const pc::Picture& picture, std::span<const std::uint32_t> colours,
                                 std::uint32_t black, std::uint32_t* pixels, int width, int height,
                                 int pitch) {
    DrawSoftenedPlain(picture, colours, black, pixels, width, height, pitch);
}

#endif

namespace {

std::uint32_t ColourOf(std::span<const std::uint32_t> colours, std::uint32_t black,
                       std::uint8_t index) {
    return index < colours.size() ? colours[index] : black;
}

// Component by component: (256 - w)/256 of a and w/256 of b, rounded down.
std::uint32_t MixPlain(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const auto mix = [w](std::uint32_t from_a, std::uint32_t from_b) {
        return (from_a * (256 - w) + from_b * w) >> 8;
    };
    return mix(a & 0xFF, b & 0xFF) | mix(a >> 8 & 0xFF, b >> 8 & 0xFF) << 8 |
           mix(a >> 16 & 0xFF, b >> 16 & 0xFF) << 16 | mix(a >> 24, b >> 24) << 24;
}

}  // namespace

void DrawPlain(const pc::Picture& picture, std::span<const std::uint32_t> colours,
               std::uint32_t black, std::uint32_t* pixels, int width, int height, int pitch) {
    const ScreenRect rect = Letterbox(width, height);
    const bool shown = picture.width > 0 && picture.height > 0;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(y) * pitch;
        const bool in_rows = y >= rect.y && y < rect.y + rect.height;
        const int source_y =
            in_rows && shown ? NearestSource(y - rect.y, rect.height, picture.height) : 0;
        for (int x = 0; x < width; ++x) {
            if (!in_rows || x < rect.x || x >= rect.x + rect.width) {
                row[x] = black;
                continue;
            }
            if (!shown) continue;
            const int source_x = NearestSource(x - rect.x, rect.width, picture.width);
            row[x] = ColourOf(
                colours, black,
                picture.pixels[static_cast<std::size_t>(source_y) * picture.width + source_x]);
        }
    }
}

// Each target pixel mixes the two source columns of its column tap in each of the two
// source rows of its row tap, then those two results by the row tap's weight.
void DrawSoftenedPlain(const pc::Picture& picture, std::span<const std::uint32_t> colours,
                       std::uint32_t black, std::uint32_t* pixels, int width, int height,
                       int pitch) {
    const ScreenRect rect = Letterbox(width, height);
    const bool shown = picture.width > 0 && picture.height > 0;
    const std::vector<PictureScaler::Tap> columns = PictureScaler::Taps(picture.width, rect.width);
    const std::vector<PictureScaler::Tap> rows = PictureScaler::Taps(picture.height, rect.height);
    const auto colour = [&](const std::uint8_t* source, int i) {
        return ColourOf(colours, black, source[i]);
    };
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(y) * pitch;
        const bool in_rows = y >= rect.y && y < rect.y + rect.height;
        const PictureScaler::Tap row_tap = in_rows ? rows[y - rect.y] : PictureScaler::Tap{};
        const int bottom = row_tap.weight != 0 ? row_tap.first + 1 : row_tap.first;
        const std::uint8_t* upper_source =
            picture.pixels.data() + static_cast<std::size_t>(row_tap.first) * picture.width;
        const std::uint8_t* lower_source =
            picture.pixels.data() + static_cast<std::size_t>(bottom) * picture.width;
        for (int x = 0; x < width; ++x) {
            if (!in_rows || x < rect.x || x >= rect.x + rect.width) {
                row[x] = black;
                continue;
            }
            if (!shown) continue;
            const PictureScaler::Tap column = columns[x - rect.x];
            const int left = column.first, right = column.weight != 0 ? left + 1 : left;
            const std::uint32_t upper =
                MixPlain(colour(upper_source, left), colour(upper_source, right), column.weight);
            const std::uint32_t lower =
                MixPlain(colour(lower_source, left), colour(lower_source, right), column.weight);
            row[x] = MixPlain(upper, lower, row_tap.weight);
        }
    }
}

}  // namespace host
