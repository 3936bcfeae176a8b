// What the host makes of the pictures of a run: the frame dumps, the screenshot at
// the end, the --record recording (or the video command's video), and the screenshots
// a user asks for on hotkeys. The files themselves are written through PictureFiles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/options.h"
#include "common/host/picture_files.h"
#include "common/pc/picture.h"

namespace host {

// PROGRAM-NNN.EXT in the current folder, with the first NNN that nothing has yet and
// that no `reserved` file (an output the run will write) is at; nothing,
// with `error` naming the folder and the reason, where the folder cannot be searched or
// every number is taken.
std::optional<std::string> FreeFileName(const std::string& program, std::string_view extension,
                                        std::string& error,
                                        const std::vector<std::string>& reserved = {});

// The name of refresh `refresh`'s picture in the frame dump: 000001.png for the first.
std::string FrameDumpName(std::uint64_t refresh);
// Whether `name` is one that the frame dump writes.
bool IsFrameDumpName(std::string_view name);

// The run of the video command: its video's settings (or a GIF), the refreshes it
// keeps, and what hears of each frame.
struct VideoRun {
    bool gif = false;
    VideoSettings settings;
    std::uint64_t from = 1;
    std::optional<std::uint64_t> to;  // to the run's end
    std::function<void(std::uint64_t refresh)> recorded;
};

class Outputs {
public:
    // `files` may be null where a backend has no encoders; outputs that need them
    // are then refused at Start.
    Outputs(std::string program, const Options& options, PictureFiles* files);
    ~Outputs();
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    // The --record file is the video command's video, made as `run` says; before Start.
    void MakeVideo(VideoRun run) { video_run_ = std::move(run); }
    // An error message when an output could not be made, or the encoder would
    // refuse the clips' settings, decided before any is made: what Start will need is there.
    std::optional<std::string> Check() const;
    // Makes the outputs; an error message when one cannot be made, and then none is.
    std::optional<std::string> Start();
    // Whether Picture wants every refresh's picture. A user's screenshot needs the
    // latest one kept, so a backend with hotkeys asks for it.
    bool WantsPictures() const;
    void KeepLatest() { keep_latest_ = true; }
    void Picture(std::uint64_t refresh, const pc::Picture& picture);
    // The picture that --screenshot writes at the end, instead of the latest.
    void ScreenshotIs(const pc::Picture& picture);
    // The text a program left on the screen, shown after its last refresh: the last
    // picture shown, and the dump after the last refresh's.
    void EndScreen(std::uint64_t refresh, const pc::Picture& picture);
    bool Recording() const { return recording_ != nullptr; }
    // The files the command line named, which the run will write.
    std::vector<std::string> Named() const;
    // Writes the remaining outputs; the first error of the run, if any.
    std::optional<std::string> Finish();
    // The recording that Finish completed, if one was still going.
    const std::optional<std::string>& Recorded() const { return recorded_; }

    // A user's screenshot, as PROGRAM-NNN.png in the current folder: what to say. Of
    // `shown` where the picture shown is not the latest (the run went back).
    std::string Screenshot(const pc::Picture* shown = nullptr);
    // The user ends the --record recording: what to say.
    std::string EndRecording();
    // The recording is not kept: what it wrote is removed.
    void AbandonRecording() { recording_.reset(); }

private:
    std::string program_;
    Options options_;
    PictureFiles* files_;
    std::unique_ptr<RecordingFile> recording_;
    std::string recording_path_;
    pc::Picture latest_;
    bool have_latest_ = false;
    bool keep_latest_ = false;
    bool screenshot_fixed_ = false;
    bool made_dump_folder_ = false;
    bool finished_ = false;
    std::optional<std::string> recorded_;
    std::optional<std::string> error_;
    std::optional<VideoRun> video_run_;
};

}  // namespace host
