// Frame dumps, screenshots and recordings of a run.
#include "common/host/outputs.h"

#include <cstdio>
#include <filesystem>

namespace host {

namespace {

FrameSize RecordingFrameSize(const Options& options) {
    return {options.record_size.width, options.record_size.height, options.record_size.native};
}

}  // namespace

Outputs::Outputs(std::string program, const Options& options, PictureFiles* files)
    : program_(std::move(program)), options_(options), files_(files) {}

Outputs::~Outputs() {
    if (recording_) recording_->Close();
}

std::optional<std::string> Outputs::Start() {
    const bool needs_files =
        !options_.dump_frames.empty() || !options_.screenshot.empty() || !options_.record.empty();
    if (needs_files && files_ == nullptr) return "this build cannot write pictures";
    if (!options_.dump_frames.empty()) {
        // The folder itself, but not its missing parents: a mistyped path is an error.
        std::error_code ec;
        std::filesystem::create_directory(options_.dump_frames, ec);
        if (!std::filesystem::is_directory(options_.dump_frames))
            return "--dump-frames: cannot make the folder " + options_.dump_frames +
                   (ec ? " (" + ec.message() + ")" : "");
    }
    if (!options_.record.empty()) {
        std::string error;
        recording_ = files_->OpenRecording(options_.record, *RecordFormatOf(options_.record),
                                           RecordingFrameSize(options_), error);
        if (!recording_) return error;
        recording_path_ = options_.record;
    }
    return std::nullopt;
}

bool Outputs::WantsPictures() const {
    return keep_latest_ || !options_.dump_frames.empty() || !options_.screenshot.empty() ||
           recording_ != nullptr;
}

void Outputs::Picture(std::uint64_t refresh, const pc::Picture& picture) {
    if ((keep_latest_ || !options_.screenshot.empty()) && !screenshot_fixed_) {
        latest_ = picture;
        have_latest_ = true;
    }
    if (!options_.dump_frames.empty() && !error_) {
        char name[32];
        std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(refresh));
        error_ = files_->WritePicture((std::filesystem::path(options_.dump_frames) / name).string(),
                                      picture);
    }
    if (recording_) recording_->Add(picture);
}

std::optional<std::string> Outputs::Finish() {
    if (recording_) {
        auto closed = recording_->Close();
        recording_.reset();
        if (!error_) error_ = closed;
    }
    if (!options_.screenshot.empty() && !error_) {
        if (!have_latest_) return "--screenshot: the run ended before the first refresh";
        error_ = files_->WritePicture(options_.screenshot, latest_);
    }
    return error_;
}

std::string FreeFileName(const std::string& program, std::string_view extension) {
    for (int n = 1;; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "-%03d", n);
        std::string candidate = program + number + std::string(extension);
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec) && !ec) return candidate;
    }
}

void Outputs::EndScreen(std::uint64_t refresh, const pc::Picture& picture) {
    Picture(refresh, picture);
}

void Outputs::ScreenshotIs(const pc::Picture& picture) {
    latest_ = picture;
    have_latest_ = true;
    screenshot_fixed_ = true;
}

std::string Outputs::Screenshot() {
    if (files_ == nullptr) return "this build cannot write pictures";
    if (!have_latest_) return "no picture yet";
    const std::string path = FreeFileName(program_, ".png");
    if (auto error = files_->WritePicture(path, latest_)) return *error;
    return "screenshot " + path;
}

std::string Outputs::ToggleRecording() {
    if (files_ == nullptr) return "this build cannot write recordings";
    if (recording_) {
        auto error = recording_->Close();
        recording_.reset();
        return error ? *error : "recorded " + recording_path_;
    }
    recording_path_ = FreeFileName(program_, RecordExtension(options_.record_format));
    std::string error;
    recording_ = files_->OpenRecording(recording_path_, options_.record_format,
                                       RecordingFrameSize(options_), error);
    if (!recording_) return error;
    return "recording to " + recording_path_ + " (Ctrl+F7 ends it)";
}

}  // namespace host
