// ffprobe's default output format: one "key=value" a line.
#include "common/tests/video_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "common/tests/run_program.h"

namespace testing_support {

Probe ProbeFile(const std::string& path) {
    // Counting frames makes ffprobe decode the stream, which fills nb_read_frames. Without section
    // wrappers, packet and stream fields arrive as one flat list, told apart below by key alone.
    const auto run = Run(MODE13_FFPROBE,
                         {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                          "stream=width,height,nb_read_frames,avg_frame_rate,time_base,codec_name,"
                          "display_aspect_ratio,sample_aspect_ratio:packet=pts,duration",
                          "-of", "default=noprint_wrappers=1", path});
    // A failure is recorded but does not stop here; whatever was printed is still parsed and
    // returned.
    EXPECT_EQ(run.status, 0) << path << ": " << run.err;
    Probe probe;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "pts") {
            probe.pts.push_back(std::stoll(value));
        } else if (key == "duration") {
            // Packets without a duration are skipped, so durations can be shorter than pts.
            if (value != "N/A") probe.durations.push_back(std::stoll(value));
        } else {
            probe.stream[key] = value;
        }
    }
    // Packets come in decoding order, so reordered frames may give 0, 3, 1, 2.
    std::sort(probe.pts.begin(), probe.pts.end());
    return probe;
}

}  // namespace testing_support
