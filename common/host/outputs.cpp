// Frame dumps, screenshots and recordings of a run.
#include "common/host/outputs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/host/output_file.h"

namespace host {

// Six digits are the least, not the most: refresh 1000000 gives `1000000.png`. The buffer holds
// the longest 64-bit number with its extension.
std::string FrameDumpName(std::uint64_t refresh) {
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(refresh));
    return name;
}

bool IsFrameDumpName(std::string_view name) {
    constexpr std::string_view extension = ".png";
    if (!name.ends_with(extension)) return false;
    const std::string_view digits = name.substr(0, name.size() - extension.size());
    // Up to 19 digits, which no run's refreshes outnumber.
    if (digits.size() < 6 || digits.size() > 19) return false;
    std::uint64_t refresh = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        // Nineteen digits fit in 64 bits, so this cannot overflow.
        refresh = refresh * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Building the name again refuses needless zeros: `0000001.png` reads as refresh 1, whose own
    // name is `000001.png`. Refreshes count from 1, so `000000.png` is refused too.
    return refresh >= 1 && FrameDumpName(refresh) == name;
}

Outputs::Outputs(std::string program, const Options& options, PictureFiles* files)
    : program_(std::move(program)), options_(options), files_(files) {}

// A run that ends before Finish (a failed start, a signal before the program began)
// leaves nothing: the recording is abandoned, not committed, and a dump folder made
// for it is taken away again while it is still empty.
Outputs::~Outputs() {
    if (finished_ || !made_dump_folder_) return;
    // The recording goes first, since a file of its own inside the dump folder would keep that
    // folder from being empty.
    recording_.reset();
    std::error_code ec;
    if (std::filesystem::is_empty(options_.dump_frames, ec) && !ec)
        std::filesystem::remove(options_.dump_frames, ec);
}

// Makes nothing, so it can be called ahead of Start, which calls it again. Without a video run,
// the --record name must end in an extension that RecordFormatOf knows, because its answer is used
// unchecked here and in Start.
std::optional<std::string> Outputs::Check() const {
    const bool needs_files =
        !options_.dump_frames.empty() || !options_.screenshot.empty() || !options_.record.empty();
    if (needs_files && files_ == nullptr) return "this build cannot write pictures";
    if (!options_.record.empty()) {
        const RecordFormat format = !video_run_       ? *RecordFormatOf(options_.record)
                                    : video_run_->gif ? RecordFormat::Gif
                                                      : RecordFormat::Mp4;
        if (auto refused = files_->CheckRecording(options_.record, format)) return refused;
        // What the encoder would refuse only at the first frame, or at the end, is
        // refused before anything is made.
        if (format != RecordFormat::Gif) {
            const VideoSettings settings =
                video_run_ ? video_run_->settings : LiveVideoSettings(options_);
            if (auto refused = files_->CheckVideo(settings))
                return "cannot record " + options_.record + ": " + *refused;
        }
    }
    // The clips' settings are checked now, when they are given, rather than after a
    // clip has been recorded.
    const bool clips_set = options_.record_preset || options_.record_size ||
                           options_.record_format != RecordFormat::Mp4;
    // A headless run has no window and so no Ctrl+F7, and clip settings left at their defaults are
    // not checked. GIF and chat clips pass without asking the encoder here.
    if (!options_.headless && clips_set && files_ != nullptr) {
        const VideoChoice clips = ClipChoice(options_);
        if (!clips.gif && clips.preset != VideoPreset::Chat) {
            if (auto refused = files_->CheckVideo(SettingsFor(clips, 1)))
                return "the clips of Ctrl+F7: " + *refused;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Outputs::Start() {
    if (auto error = Check()) return error;
    // The recording first: what it opens is under a name of its own until the end,
    // and goes if the folder cannot be made.
    if (!options_.record.empty()) {
        std::string error;
        // The video command decides the format and settings itself; otherwise the file name's
        // ending does.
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
    if (!options_.dump_frames.empty()) {
        // The folder itself, but not its missing parents: a mistyped path is an error.
        std::error_code ec;
        // True only when this call made the folder. One that was there before gives false without
        // an error, which keeps the destructor from ever removing a folder the user already had.
        made_dump_folder_ = std::filesystem::create_directory(options_.dump_frames, ec);
        // Success is judged by whether a folder is there now, so an existing one serves as well as
        // a new one.
        if (!std::filesystem::is_directory(options_.dump_frames)) {
            recording_.reset();
            return "--dump-frames: cannot make the folder " + options_.dump_frames +
                   (ec ? " (" + ec.message() + ")" : "");
        }
    }
    return std::nullopt;
}

// The answer can change during a run: after EndRecording it turns false if nothing else needs the
// pictures.
bool Outputs::WantsPictures() const {
    return keep_latest_ || !options_.dump_frames.empty() || !options_.screenshot.empty() ||
           recording_ != nullptr;
}

void Outputs::Picture(std::uint64_t refresh, const pc::Picture& picture) {
    // Once ScreenshotIs has set the picture, later refreshes must not replace it.
    if ((keep_latest_ || !options_.screenshot.empty()) && !screenshot_fixed_) {
        latest_ = picture;
        have_latest_ = true;
    }
    // The first failed write ends the dump, and Finish reports it. A recording goes on regardless.
    if (!options_.dump_frames.empty() && !error_) {
        error_ = files_->WritePicture(
            (std::filesystem::path(options_.dump_frames) / FrameDumpName(refresh)).string(),
            picture);
    }
    if (!recording_) return;
    if (video_run_) {
        // Both ends are included: from 3 to 5 keeps refreshes 3, 4 and 5. `recorded` hears of a
        // refresh only after its picture was added.
        if (refresh < video_run_->from || (video_run_->to && refresh > *video_run_->to)) return;
        recording_->Add(picture);
        if (video_run_->recorded) video_run_->recorded(refresh);
        return;
    }
    recording_->Add(picture);
}

std::optional<std::string> Outputs::Finish() {
    // Set before anything can fail, so that the destructor leaves the dump folder alone from here
    // on.
    finished_ = true;
    if (recording_) {
        auto closed = recording_->Close();
        recording_.reset();
        // Recorded() names the file only if it closed without error. An error from an earlier
        // frame dump takes precedence over the closing error, and either one skips the screenshot.
        if (!closed) recorded_ = recording_path_;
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
                                        const std::vector<std::string>& reserved) {
    // Places are compared instead of names, so that a reserved `./game-001.png` blocks the
    // candidate `game-001.png`. A reserved character device has no place and blocks nothing.
    std::vector<std::string> taken;
    for (const std::string& path : reserved)
        if (auto place = OutputPlace(path)) taken.push_back(*place);
    // A folder that fails to answer would otherwise be asked for ever.
    constexpr int largest_number = 9999;
    auto folder = [] {
        std::error_code ec;
        const std::filesystem::path here = std::filesystem::current_path(ec);
        return ec ? std::string("the current folder") : "the folder " + here.string();
    };
    // With `game-001.png` on disk and `game-002.png` reserved, the answer is `game-003.png`. Past
    // 999 the number grows to four digits. The name is only found, not taken: no file is created
    // here.
    for (int n = 1; n <= largest_number; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "-%03d", n);
        std::string candidate = program + number + std::string(extension);
        std::error_code ec;
        // Anything under the name takes it, a link that leads nowhere included.
        const auto status = std::filesystem::symlink_status(candidate, ec);
        // A missing file is the answer hoped for, so an error code that comes with not_found does
        // not stop the search.
        if (ec && status.type() != std::filesystem::file_type::not_found) {
            error = "cannot look for a free name in " + folder() + ": " + ec.message();
            return std::nullopt;
        }
        const std::optional<std::string> place = OutputPlace(candidate);
        if (!std::filesystem::exists(status) &&
            !(place && std::find(taken.begin(), taken.end(), *place) != taken.end()))
            return candidate;
    }
    error = "every name from " + program + "-001" + std::string(extension) + " to " + program +
            "-" + std::to_string(largest_number) + std::string(extension) + " is taken in " +
            folder();
    return std::nullopt;
}

// Screenshot passes these to FreeFileName because the files may not be on disk yet under their own
// names while the run goes on.
std::vector<std::string> Outputs::Named() const {
    std::vector<std::string> named;
    for (const std::string* path : {&options_.screenshot, &options_.record, &options_.record_input})
        if (!path->empty()) named.push_back(*path);
    return named;
}

// Takes the same path as a refresh, so it also joins the recording, within the video run's range.
// `refresh` must be one past the last, or the dump would overwrite that picture.
void Outputs::EndScreen(std::uint64_t refresh, const pc::Picture& picture) {
    Picture(refresh, picture);
}

// Also changes what a hotkey screenshot shows when it is given no picture of its own.
void Outputs::ScreenshotIs(const pc::Picture& picture) {
    latest_ = picture;
    have_latest_ = true;
    screenshot_fixed_ = true;
}

// A failure here is only told to the user: it does not enter `error_`, so neither the dump nor
// Finish is affected.
std::string Outputs::Screenshot(const pc::Picture* shown) {
    if (files_ == nullptr) return "this build cannot write pictures";
    if (!have_latest_ && shown == nullptr) return "no picture yet";
    std::string error;
    const std::optional<std::string> path = FreeFileName(program_, ".png", error, Named());
    if (!path) return "no screenshot: " + error;
    if (auto failed = files_->WritePicture(*path, shown != nullptr ? *shown : latest_))
        return *failed;
    return "screenshot " + *path;
}

// Finish then finds no recording to close, so Recorded() stays empty and a closing error is
// reported only in this text.
std::string Outputs::EndRecording() {
    if (!recording_) return "no recording";
    auto error = recording_->Close();
    recording_.reset();
    return error ? *error : "recorded " + recording_path_;
}

}  // namespace host
