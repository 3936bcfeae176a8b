// Frame dumps, screenshots and recordings of a run.
#include "common/host/outputs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace host {

Outputs::Outputs(std::string program, const Options& options, PictureFiles* files)
    : program_(std::move(program)), options_(options), files_(files) {}

// A run that ends before Finish (a failed start, a signal before the program began)
// leaves nothing: the recording is abandoned, not committed.
Outputs::~Outputs() = default;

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
        if (video_run_) {
            recording_ = files_->OpenRecording(
                options_.record, video_run_->gif ? RecordFormat::Gif : RecordFormat::Mp4,
                video_run_->settings, error);
        } else {
            recording_ = files_->OpenRecording(options_.record, *RecordFormatOf(options_.record),
                                               LiveVideoSettings(options_), error);
        }
        if (!recording_) return error;
        recording_path_ = options_.record;
    }
    // The clips' settings are checked now, when they are given, rather than after a
    // clip has been recorded.
    const bool clips_set = options_.record_preset || options_.record_size ||
                           options_.record_format != RecordFormat::Mp4;
    if (!options_.headless && clips_set && files_ != nullptr) {
        const VideoChoice clips = ClipChoice(options_);
        if (!clips.gif && clips.preset != VideoPreset::Chat) {
            if (auto refused = files_->CheckVideo(SettingsFor(clips, 1)))
                return "the clips of Ctrl+F7: " + *refused;
        }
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
    if (!recording_) return;
    if (video_run_) {
        if (refresh < video_run_->from || (video_run_->to && refresh > *video_run_->to)) return;
        recording_->Add(picture);
        if (video_run_->recorded) video_run_->recorded(refresh);
        return;
    }
    recording_->Add(picture);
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

std::optional<std::string> FreeFileName(const std::string& program, std::string_view extension,
                                        std::string& error,
                                        const std::vector<std::string>& promised) {
    // A folder that fails to answer would otherwise be asked for ever.
    constexpr int largest_number = 9999;
    auto folder = [] {
        std::error_code ec;
        const std::filesystem::path here = std::filesystem::current_path(ec);
        return ec ? std::string("the current folder") : "the folder " + here.string();
    };
    for (int n = 1; n <= largest_number; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "-%03d", n);
        std::string candidate = program + number + std::string(extension);
        std::error_code ec;
        // Anything under the name takes it, a link that leads nowhere included.
        const auto status = std::filesystem::symlink_status(candidate, ec);
        if (ec && status.type() != std::filesystem::file_type::not_found) {
            error = "cannot look for a free name in " + folder() + ": " + ec.message();
            return std::nullopt;
        }
        if (!std::filesystem::exists(status) &&
            std::find(promised.begin(), promised.end(), candidate) == promised.end())
            return candidate;
    }
    error = "every name from " + program + "-001" + std::string(extension) + " to " + program +
            "-" + std::to_string(largest_number) + std::string(extension) + " is taken in " +
            folder();
    return std::nullopt;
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
    std::string error;
    const std::optional<std::string> path = FreeFileName(program_, ".png", error);
    if (!path) return "no screenshot: " + error;
    if (auto failed = files_->WritePicture(*path, latest_)) return *failed;
    return "screenshot " + *path;
}

std::string Outputs::EndRecording() {
    if (!recording_) return "no recording";
    auto error = recording_->Close();
    recording_.reset();
    return error ? *error : "recorded " + recording_path_;
}

}  // namespace host
