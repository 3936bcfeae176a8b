// A video of the pictures of a run, one frame for every refresh at the PC's own rate:
// each frame lasts 14268 us, so a minute of the run plays for a minute. H.264 or AV1
// in MP4 to share; FFV1 in Matroska to keep every picture's colours exactly.
//
// The PC's thread only copies each indexed picture into a bounded queue; a worker
// thread enlarges it, converts its colours and encodes it (libx264 and FFV1 spread
// their own work over further threads). When the queue is full the PC waits for the
// encoder, so no picture is ever dropped.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/host/picture_files.h"
#include "common/host/video_settings.h"
#include "common/pc/picture.h"

namespace host {

// Pictures waiting for the encoder: about a quarter of a second of the run.
inline constexpr std::size_t video_queue_pictures = 16;

class VideoRecorder final : public RecordingFile {
public:
    VideoRecorder();
    ~VideoRecorder() override;
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Returns an error message, or nothing when the file is open and the encoder takes
    // the settings. Where the frame is a multiple of the picture, the first picture's
    // size decides it, and a picture of another size is scaled into it by nearest
    // pixel, which keeps its colours.
    std::optional<std::string> Open(const std::string& path, const VideoSettings& settings);
    // Whether the encoder takes the settings, for every frame size they may make:
    // nothing, or why not.
    static std::optional<std::string> Check(const VideoSettings& settings);
    void Add(const pc::Picture& picture) override;
    std::optional<std::string> Close() override;

private:
    class Encoder;
    void Work();
    // Lets the worker encode what is queued and end.
    void StopWorker();

    std::unique_ptr<Encoder> encoder_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // A ring of pictures: `queued_` of them from `first_`. The PC's thread fills the
    // slot after the last outside the lock, as only it adds; the worker reads the
    // first outside the lock, as only it removes.
    std::array<pc::Picture, video_queue_pictures> queue_;
    std::size_t first_ = 0;
    std::size_t queued_ = 0;
    bool closing_ = false;
    bool failed_ = false;
};

}  // namespace host
