// Test support: a video file read back with libavformat and libavcodec, frame by frame
// in presentation order, each frame as 0xRRGGBB pixels converted by the colours its
// stream declares.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/pc/picture.h"

namespace testing_support {

struct VideoFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // row by row
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

struct VideoSummary {
    int width = 0;
    int height = 0;
    int frames = 0;
    // The stream's time base, and each frame's timestamp in it, in presentation order.
    int time_base_num = 0;
    int time_base_den = 0;
    std::vector<std::int64_t> timestamps;
};

// Decodes every frame of the first video stream, handing each to `each` (which may be
// empty); nothing when the file cannot be read or decoded.
std::optional<VideoSummary> DecodeVideo(
    const std::string& path, const std::function<void(int, const VideoFrame&)>& each = {});

// A picture's colours, 0xRRGGBB per pixel.
std::vector<std::uint32_t> PictureColours(const pc::Picture& picture);
// The same, scaled into width x height by nearest pixel (each pixel repeated where the
// size is a whole multiple of the picture's).
std::vector<std::uint32_t> NearestColours(const pc::Picture& picture, int width, int height);

}  // namespace testing_support
