// Test support: what Debian's ffprobe says of a video file's first video stream and its
// packets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct Probe {
    // The stream's fields: width, height, nb_read_frames, avg_frame_rate, time_base,
    // codec_name, display_aspect_ratio, sample_aspect_ratio.
    std::map<std::string, std::string> stream;
    std::vector<std::int64_t> pts;  // in presentation order
    std::vector<std::int64_t> durations;
};

// Fails the test when ffprobe cannot read the file.
Probe ProbeFile(const std::string& path);

}  // namespace testing_support
