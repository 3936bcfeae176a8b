// PNG through libpng, GIF through giflib.
#include "common/host/files/standard_files.h"

#include "common/host/files/gif_recorder.h"
#include "common/host/files/png_writer.h"

namespace host {

namespace {

class StandardFiles final : public PictureFiles {
public:
    std::optional<std::string> WritePicture(const std::string& path,
                                            const pc::Picture& picture) override {
        return WritePng(path, picture);
    }
    std::unique_ptr<RecordingFile> OpenRecording(const std::string& path,
                                                 std::string& error) override {
        auto recorder = std::make_unique<GifRecorder>();
        if (auto failed = recorder->Open(path)) {
            error = *failed;
            return nullptr;
        }
        return recorder;
    }
};

}  // namespace

PictureFiles& StandardPictureFiles() {
    static StandardFiles files;
    return files;
}

}  // namespace host
