// The video recorder as a module of its own, loaded only when a run records a video:
// FFmpeg's libraries and the codecs they bring are some hundred shared libraries,
// whose loading would otherwise add tens of milliseconds to the start of every run.
#include <memory>
#include <string>

#include "common/host/files/video_recorder.h"

extern "C" host::RecordingFile* mode13_open_video_recording(const std::string& path,
                                                            const host::VideoSettings& settings,
                                                            std::string& error) {
    auto video = std::make_unique<host::VideoRecorder>();
    if (auto failed = video->Open(path, settings)) {
        error = *failed;
        return nullptr;
    }
    return video.release();
}

// Whether the encoder takes `settings`: empty, or why not.
extern "C" void mode13_check_video(const host::VideoSettings& settings, std::string& error) {
    error = host::VideoRecorder::Check(settings).value_or("");
}
