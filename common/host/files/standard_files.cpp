// PNG through libpng, GIF through giflib, MP4 and MKV through FFmpeg's libraries; a
// recording's format is its file's extension.
#include "common/host/files/standard_files.h"

#include <filesystem>

#include "common/host/files/gif_recorder.h"
#include "common/host/files/png_writer.h"
#include "common/host/files/video_recorder.h"

namespace host {

namespace {

class StandardFiles final : public PictureFiles {
public:
    std::optional<std::string> WritePicture(const std::string& path,
                                            const pc::Picture& picture) override {
        return WritePng(path, picture);
    }
    std::unique_ptr<RecordingFile> OpenRecording(const std::string& path, const FrameSize& size,
                                                 std::string& error) override {
        const std::string extension = std::filesystem::path(path).extension().string();
        std::optional<std::string> failed;
        std::unique_ptr<RecordingFile> recording;
        if (extension == ".gif") {
            auto gif = std::make_unique<GifRecorder>();
            failed = gif->Open(path);
            recording = std::move(gif);
        } else if (extension == ".mp4" || extension == ".mkv") {
            auto video = std::make_unique<VideoRecorder>();
            failed =
                video->Open(path, extension == ".mp4" ? VideoCodec::H264 : VideoCodec::Ffv1, size);
            recording = std::move(video);
        } else {
            failed = "cannot record " + path + ": a recording is a .gif, .mp4 or .mkv file";
        }
        if (failed) {
            error = *failed;
            return nullptr;
        }
        return recording;
    }
};

}  // namespace

PictureFiles& StandardPictureFiles() {
    static StandardFiles files;
    return files;
}

}  // namespace host
