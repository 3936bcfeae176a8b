// An animated GIF of the pictures of a run, written as it goes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/host/output_file.h"
#include "common/host/picture_files.h"
#include "common/pc/picture.h"

struct GifFileType;

namespace host {

class GifRecorder final : public RecordingFile {
public:
    ~GifRecorder() override;
    // Returns an error message, or nothing when the file is open.
    std::optional<std::string> Open(const std::string& path);
    // One refresh's picture. The GIF's size is the first picture's; a picture of
    // another size is scaled into it.
    void Add(const pc::Picture& picture) override;
    std::optional<std::string> Close() override;

private:
    void WritePending();

    OutputFile out_;
    ::GifFileType* file_ = nullptr;
    std::string path_;
    int width_ = 0;
    int height_ = 0;
    pc::Picture pending_;
    bool have_pending_ = false;
    double pending_refreshes_ = 0;
    std::uint64_t refreshes_seen_ = 0;
    double written_us_ = 0;
    std::uint64_t written_cs_ = 0;
    bool failed_ = false;
};

}  // namespace host
