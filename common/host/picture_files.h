// The files the host writes pictures to: single pictures (PNG) and recordings of a
// run (GIF, or a video as its settings say). The core decides what to write and
// when; a library that links the encoders writes them, so that a backend without them
// can still use the core.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/host/options.h"
#include "common/host/video_settings.h"
#include "common/pc/picture.h"

namespace host {

class RecordingFile {
public:
    // A recording destroyed before Close is abandoned: what it wrote is removed, and
    // what was at its path stays.
    virtual ~RecordingFile() = default;
    // One refresh's picture, in order from the first refresh recorded.
    virtual void Add(const pc::Picture& picture) = 0;
    // An error message, or nothing when the file is complete.
    virtual std::optional<std::string> Close() = 0;
};

class PictureFiles {
public:
    virtual ~PictureFiles() = default;
    // An error message, or nothing when the picture is written.
    virtual std::optional<std::string> WritePicture(const std::string& path,
                                                    const pc::Picture& picture) = 0;
    // An error message when a recording in `format` cannot be made (its encoder
    // cannot be loaded), decided before anything is made.
    virtual std::optional<std::string> CheckRecording(const std::string& path,
                                                      RecordFormat format) {
        static_cast<void>(path);
        static_cast<void>(format);
        return std::nullopt;
    }
    // A recording, or nothing with `error` set: a GIF, or a video made with `video`.
    virtual std::unique_ptr<RecordingFile> OpenRecording(const std::string& path,
                                                         RecordFormat format,
                                                         const VideoSettings& video,
                                                         std::string& error) = 0;
    // Whether the encoder takes these settings (its codec, every frame size they may
    // make): nothing, or why not.
    virtual std::optional<std::string> CheckVideo(const VideoSettings& video) = 0;
};

}  // namespace host
