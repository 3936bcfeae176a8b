// The video recorder as a module of its own, loaded only when a run records a video:
// FFmpeg's libraries and the codecs they bring are some hundred shared libraries,
// whose loading would otherwise add tens of milliseconds to the start of every run.
#include <memory>
#include <string>

#include "common/host/files/video_recorder.h"

extern "C" host::RecordingFile* mode13_open_video_recording(const std::string& path, bool lossless,
                                                            const host::FrameSize& size,
                                                            std::string& error) {
    auto video = std::make_unique<host::VideoRecorder>();
    if (auto failed =
            video->Open(path, lossless ? host::VideoCodec::Ffv1 : host::VideoCodec::H264, size)) {
        error = *failed;
        return nullptr;
    }
    return video.release();
}
