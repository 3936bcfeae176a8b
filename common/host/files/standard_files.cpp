// PNG through libpng, GIF through giflib, MP4 and MKV through FFmpeg's libraries.
#include "common/host/files/standard_files.h"

#include <filesystem>
#include <mutex>

#include "common/host/files/gif_recorder.h"
#include "common/host/files/png_writer.h"
#include "common/host/modules/modules.h"

namespace host {

namespace {

// The video recorder's module, loaded by the first video recording.
constexpr const char* video_module = "libmode13_video.so";
using OpenVideo = RecordingFile* (*)(const std::string& path, bool lossless, const FrameSize& size,
                                     std::string& error);

OpenVideo VideoModule(std::string& error) {
    static std::once_flag loaded;
    static OpenVideo open = nullptr;
    static std::string failed;
    std::call_once(loaded, [] {
        open = reinterpret_cast<OpenVideo>(
            ModuleEntry(video_module, "mode13_open_video_recording", failed));
    });
    if (open == nullptr) error = "the video recorder cannot be loaded (" + failed + ")";
    return open;
}

class StandardFiles final : public PictureFiles {
public:
    std::optional<std::string> WritePicture(const std::string& path,
                                            const pc::Picture& picture) override {
        return WritePng(path, picture);
    }
    std::optional<std::string> CheckRecording(const std::string& path,
                                              RecordFormat format) override {
        if (format == RecordFormat::Gif) return std::nullopt;
        std::string reason;
        if (VideoModule(reason) == nullptr) return "cannot record " + path + ": " + reason;
        return std::nullopt;
    }
    std::unique_ptr<RecordingFile> OpenRecording(const std::string& path, RecordFormat format,
                                                 const FrameSize& size,
                                                 std::string& error) override {
        if (format == RecordFormat::Gif) {
            auto gif = std::make_unique<GifRecorder>();
            if (auto failed = gif->Open(path)) {
                error = *failed;
                return nullptr;
            }
            return gif;
        }
        std::string reason;
        OpenVideo open = VideoModule(reason);
        if (open == nullptr) {
            error = "cannot record " + path + ": " + reason;
            return nullptr;
        }
        std::unique_ptr<RecordingFile> video(open(path, format == RecordFormat::Mkv, size, reason));
        if (!video) error = reason;
        return video;
    }
};

}  // namespace

PictureFiles& StandardPictureFiles() {
    static StandardFiles files;
    return files;
}

}  // namespace host
