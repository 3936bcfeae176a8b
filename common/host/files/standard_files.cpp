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
using OpenVideo = RecordingFile* (*)(const std::string& path, const VideoSettings& settings,
                                     std::string& error);
using CheckVideoEntry = void (*)(const VideoSettings& settings, std::string& error);

// The two functions looked up in the video module. VideoModule hands them out only when both were
// found, so callers need no null checks of their own.
struct VideoEntries {
    OpenVideo open = nullptr;
    CheckVideoEntry check = nullptr;
};

// The module's entries; nothing, with `error` saying why, when it cannot be loaded.
std::optional<VideoEntries> VideoModule(std::string& error) {
    static std::once_flag loaded;
    static VideoEntries entries;
    static std::string failed;
    // Loading is tried once per process, even with several threads calling. The outcome stays in
    // the statics, so after a failure each later call gives the same reason without another try.
    std::call_once(loaded, [] {
        entries.open = reinterpret_cast<OpenVideo>(
            ModuleEntry(video_module, "mode13_open_video_recording", failed));
        // The second lookup is skipped when the first failed, which leaves the first one's reason
        // in place.
        if (entries.open != nullptr)
            entries.check = reinterpret_cast<CheckVideoEntry>(
                ModuleEntry(video_module, "mode13_check_video", failed));
    });
    if (entries.open == nullptr || entries.check == nullptr) {
        error = "the video recorder cannot be loaded (" + failed + ")";
        return std::nullopt;
    }
    return entries;
}

// Sends GIF recordings to the built-in GifRecorder and all other formats to the video module, so a
// run that makes only pictures or GIFs never loads it.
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
        // Tests only that the module loads; the path is used just for the message, and settings
        // are left to CheckVideo.
        if (!VideoModule(reason)) return "cannot record " + path + ": " + reason;
        return std::nullopt;
    }
    // On failure the result is null and `error` holds the reason; on success `error` is left as it
    // was.
    std::unique_ptr<RecordingFile> OpenRecording(const std::string& path, RecordFormat format,
                                                 const VideoSettings& video,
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
        const std::optional<VideoEntries> module = VideoModule(reason);
        if (!module) {
            error = "cannot record " + path + ": " + reason;
            return nullptr;
        }
        // The module releases its recorder as a raw pointer, and ownership is taken up here at
        // once.
        std::unique_ptr<RecordingFile> recording(module->open(path, video, reason));
        if (!recording) error = reason;
        return recording;
    }
    std::optional<std::string> CheckVideo(const VideoSettings& video) override {
        std::string reason;
        const std::optional<VideoEntries> module = VideoModule(reason);
        if (!module) return reason;
        // The module's check overwrites `reason`, leaving it empty when the encoder takes the
        // settings.
        module->check(video, reason);
        if (reason.empty()) return std::nullopt;
        return reason;
    }
};

}  // namespace

PictureFiles& StandardPictureFiles() {
    // Made on the first call and shared by all callers until the process ends.
    static StandardFiles files;
    return files;
}

}  // namespace host
