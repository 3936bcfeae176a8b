// Nearest-pixel scaling. A target row is made once per source row and copied for
// the rows that repeat it, so the cost is one colour lookup per target pixel of a
// source row plus a memory copy.
#include "common/host/scale/picture_scaler.h"

#include <algorithm>
#include <array>
#include <cstring>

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
    column_run_.assign(static_cast<std::size_t>(source_width), 0);
    for (int x = 0; x < rect.width; ++x) ++column_run_[NearestSource(x, rect.width, source_width)];
    uniform_run_ = column_run_.front();
    longest_run_ = 0;
    for (std::uint16_t run : column_run_) {
        if (run != uniform_run_) uniform_run_ = 0;
        longest_run_ = std::max<int>(longest_run_, run);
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

}  // namespace

void PictureScaler::Draw(const pc::Picture& picture, std::span<const std::uint32_t> colours,
                         std::uint32_t black, std::uint32_t* pixels, int width, int height,
                         int pitch) {
    const ScreenRect rect = Letterbox(width, height);
    auto fill = [&](int y0, int y1, int x0, int x1) {
        for (int y = y0; y < y1; ++y)
            std::fill(pixels + y * pitch + x0, pixels + y * pitch + x1, black);
    };
    fill(0, rect.y, 0, width);
    fill(rect.y + rect.height, height, 0, width);
    fill(rect.y, rect.y + rect.height, 0, rect.x);
    fill(rect.y, rect.y + rect.height, rect.x + rect.width, width);
    if (rect.width == 0 || picture.width == 0 || picture.height == 0) return;

    Prepare(picture.width, rect);
    // Every index has a colour; those the picture's colour table lacks are black.
    std::array<std::uint32_t, 256> table;
    table.fill(black);
    std::copy_n(colours.begin(), std::min<std::size_t>(colours.size(), table.size()),
                table.begin());
    int made_from = -1;
    const std::uint32_t* made = nullptr;
    for (int y = 0; y < rect.height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(rect.y + y) * pitch + rect.x;
        const int source_row = NearestSource(y, rect.height, picture.height);
        if (source_row == made_from) {
            std::memcpy(row, made, static_cast<std::size_t>(rect.width) * sizeof(std::uint32_t));
            continue;
        }
        const std::uint8_t* source =
            picture.pixels.data() + static_cast<std::size_t>(source_row) * picture.width;
        switch (uniform_run_) {
            case 1:
                RepeatEach<1>(source, picture.width, table.data(), row);
                break;
            case 2:
                RepeatEach<2>(source, picture.width, table.data(), row);
                break;
            case 3:
                RepeatEach<3>(source, picture.width, table.data(), row);
                break;
            case 4:
                RepeatEach<4>(source, picture.width, table.data(), row);
                break;
            default:
                if (longest_run_ <= short_run_limit) {
                    std::uint32_t* out = scratch_row_.data();
                    for (int x = 0; x < picture.width; ++x) {
                        const std::uint32_t c = table[source[x]];
                        for (int k = 0; k < short_run_limit; ++k) out[k] = c;
                        out += column_run_[x];
                    }
                    std::memcpy(row, scratch_row_.data(),
                                static_cast<std::size_t>(rect.width) * sizeof(std::uint32_t));
                } else {
                    std::uint32_t* out = row;
                    for (int x = 0; x < picture.width; ++x)
                        out = std::fill_n(out, column_run_[x], table[source[x]]);
                }
        }
        made_from = source_row;
        made = row;
    }
}

namespace {

// a and b mixed by w/256 of b, each 8-bit component on its own.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    const std::uint32_t odd = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const std::uint32_t even =
        (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return odd | even;
}

}  // namespace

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

void PictureScaler::DrawSoftened(const pc::Picture& picture, std::span<const std::uint32_t> colours,
                                 std::uint32_t black, std::uint32_t* pixels, int width, int height,
                                 int pitch) {
    const ScreenRect rect = Letterbox(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(y) * pitch;
        if (y < rect.y || y >= rect.y + rect.height) {
            std::fill(row, row + width, black);
            continue;
        }
        std::fill(row, row + rect.x, black);
        std::fill(row + rect.x + rect.width, row + width, black);
    }
    if (rect.width == 0 || rect.height == 0 || picture.width == 0 || picture.height == 0) return;

    std::array<std::uint32_t, 256> table;
    table.fill(black);
    std::copy_n(colours.begin(), std::min<std::size_t>(colours.size(), table.size()),
                table.begin());
    const std::vector<Tap> columns = Taps(picture.width, rect.width);
    const std::vector<Tap> rows = Taps(picture.height, rect.height);
    std::array<int, 2> made_from{-1, -1};
    auto enlarged = [&](int source_row) -> const std::uint32_t* {
        for (int slot = 0; slot < 2; ++slot)
            if (made_from[slot] == source_row) return softened_rows_[slot].data();
        // Rows are used in order, so the older of the two is the one to replace.
        const int slot = made_from[0] < made_from[1] ? 0 : 1;
        std::vector<std::uint32_t>& out = softened_rows_[slot];
        out.resize(static_cast<std::size_t>(rect.width));
        const std::uint8_t* source =
            picture.pixels.data() + static_cast<std::size_t>(source_row) * picture.width;
        for (int x = 0; x < rect.width; ++x) {
            const Tap& t = columns[x];
            const std::uint32_t a = table[source[t.first]];
            out[x] = t.weight == 0 ? a : Mix(a, table[source[t.first + 1]], t.weight);
        }
        made_from[slot] = source_row;
        return out.data();
    };
    for (int y = 0; y < rect.height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(rect.y + y) * pitch + rect.x;
        const Tap& t = rows[y];
        const std::uint32_t* upper = enlarged(t.first);
        if (t.weight == 0) {
            std::memcpy(row, upper, static_cast<std::size_t>(rect.width) * sizeof(std::uint32_t));
            continue;
        }
        // Made second, the lower row replaces the older of the two, never the upper.
        const std::uint32_t* lower = enlarged(t.first + 1);
        for (int x = 0; x < rect.width; ++x) row[x] = Mix(upper[x], lower[x], t.weight);
    }
}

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
