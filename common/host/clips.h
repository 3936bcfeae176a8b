// Clips of a run for videos made afterwards. While a clip is recorded nothing is done
// for it at all: a run is fixed by its input, so a clip is the run itself (a replay of
// it since power-on) and the refreshes it spans. Its video is made from that later,
// headless, exactly as the pictures were shown, at any preset, without slowing the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/host/video_settings.h"

namespace host {

struct Clip {
    std::string replay;                 // the run since power-on, as a replay's text
    std::uint64_t first = 1;            // the clip's first refresh
    std::optional<std::uint64_t> last;  // its last; nothing for the run's end
    std::string path;                   // the video
    VideoChoice choice;
    std::string dir;  // the folder of the program's files
};

// Makes the videos of clips in the background, one after the other.
class ClipMaker {
public:
    virtual ~ClipMaker() = default;
    // Begins (or queues) a clip's video: nothing, or why it cannot.
    virtual std::optional<std::string> Make(Clip clip) = 0;
    // What has come of the videos since the last call: a line for each that is ready
    // or failed, to say.
    virtual std::vector<std::string> Poll() = 0;
    // Finishes every video still to make, telling `program`'s standard error what it
    // waits for and how far it is; stops them when a signal asks the run to stop.
    // Whether every clip's video of the run was made.
    virtual bool FinishAll(const std::string& program) = 0;
};

// The clip a run is recording, if any, and the refreshes it spans.
class ClipRecorder {
public:
    bool Open() const { return first_.has_value(); }
    // The clip begins with the refresh after `refreshes_so_far`.
    void Begin(std::uint64_t refreshes_so_far) { first_ = refreshes_so_far + 1; }
    // The clip ends after `refreshes_so_far`: its first and last refresh, or nothing
    // when it held none.
    struct Span {
        std::uint64_t first = 1;
        std::optional<std::uint64_t> last;
    };
    std::optional<Span> End(std::optional<std::uint64_t> refreshes_so_far);
    std::uint64_t First() const { return first_.value_or(0); }

private:
    std::optional<std::uint64_t> first_;
};

}  // namespace host
