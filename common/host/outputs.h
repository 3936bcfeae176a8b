// What the host makes of the pictures of a run: frame dumps, the final screenshot
// and the GIF recording.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/host/gif_recorder.h"
#include "common/host/options.h"
#include "common/host/picture.h"

namespace pc {
class Pc;
}

namespace host {

class PictureOutputs {
public:
    explicit PictureOutputs(const Options& options);
    // Returns an error message when an output cannot be made.
    std::optional<std::string> Start();
    bool WantsPictures() const;
    void Refresh(std::uint64_t refresh, const pc::Pc& pc);
    std::optional<std::string> Finish();

    // The latest picture, taken in Refresh when any output or the window wants it.
    const Picture& Latest() const { return latest_; }
    void TakeLatest(std::uint64_t refresh, const pc::Pc& pc);
    GifRecorder& Recorder() { return recorder_; }
    void KeepLatest(bool keep) { keep_latest_ = keep; }

private:
    Options options_;
    GifRecorder recorder_;
    Picture latest_;
    bool keep_latest_ = false;
    bool have_latest_ = false;
    std::optional<std::string> error_;
};

}  // namespace host
