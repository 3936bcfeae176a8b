// PNG through libpng, GIF through giflib, MP4 and MKV through FFmpeg's libraries.
#include "common/host/files/standard_files.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "common/host/files/gif_recorder.h"
#include "common/host/files/png_writer.h"

namespace host {

namespace {

// The video recorder's module: loaded on the first video recording, beside the
// executable where mode13 is installed, or in the build tree that made it.
constexpr const char* video_module = "libmode13_video.so";
using OpenVideo = RecordingFile* (*)(const std::string& path, bool lossless, const FrameSize& size,
                                     std::string& error);

OpenVideo VideoModule(std::string& error) {
    static std::once_flag loaded;
    static OpenVideo open = nullptr;
    static std::string failed;
    std::call_once(loaded, [] {
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        for (const std::filesystem::path& folder :
             {ec ? std::filesystem::path() : self.parent_path(),
              std::filesystem::path(MODE13_VIDEO_MODULE_DIR)}) {
            if (folder.empty()) continue;
            void* module = ::dlopen((folder / video_module).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr) {
                if (failed.empty()) failed = ::dlerror();
                continue;
            }
            // The module stays loaded: recordings made by it are its objects.
            open = reinterpret_cast<OpenVideo>(::dlsym(module, "mode13_open_video_recording"));
            if (open != nullptr) return;
        }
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
