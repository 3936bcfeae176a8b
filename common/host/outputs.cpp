// Frame dumps, screenshot and recording of a run.
#include "common/host/outputs.h"

#include <cstdio>
#include <filesystem>

#include "common/host/png_writer.h"
#include "common/pc/pc.h"

namespace host {

PictureOutputs::PictureOutputs(const Options& options) : options_(options) {}

std::optional<std::string> PictureOutputs::Start() {
    if (!options_.dump_frames.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options_.dump_frames, ec);
        if (!std::filesystem::is_directory(options_.dump_frames))
            return "--dump-frames: cannot make the folder " + options_.dump_frames;
    }
    if (!options_.record.empty()) return recorder_.Open(options_.record);
    return std::nullopt;
}

bool PictureOutputs::WantsPictures() const {
    return keep_latest_ || !options_.dump_frames.empty() || !options_.screenshot.empty() ||
           recorder_.IsOpen();
}

void PictureOutputs::TakeLatest(std::uint64_t refresh, const pc::Pc& pc) {
    TakePicture(pc, CursorOn(refresh), latest_);
    have_latest_ = true;
}

void PictureOutputs::Refresh(std::uint64_t refresh, const pc::Pc& pc) {
    if (!WantsPictures()) return;
    TakeLatest(refresh, pc);
    if (!options_.dump_frames.empty() && !error_) {
        char name[32];
        std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(refresh));
        error_ = WritePng((std::filesystem::path(options_.dump_frames) / name).string(), latest_);
    }
    recorder_.Refresh(latest_);
}

std::optional<std::string> PictureOutputs::Finish() {
    auto closed = recorder_.Close();
    if (!error_) error_ = closed;
    if (!options_.screenshot.empty() && !error_) {
        if (!have_latest_) return "--screenshot: the run ended before the first refresh";
        error_ = WritePng(options_.screenshot, latest_);
    }
    return error_;
}

}  // namespace host
