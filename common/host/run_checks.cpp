// Recording and checking a run.
#include "common/host/run_checks.h"

namespace host {

// Passes what the run reports to two sides: the record that can become a script, and, in a replay,
// the check against the recorded one. Lines about divergence come from the replay side alone, so
// without it the checks return nothing. When recording, Picture has to see the last refresh before
// EndAt, which hashes the picture it kept.
RunChecks::RunChecks(const RunLog& log)
    : log_(log), record_(log.settings), output_hash_(recording_hash) {
    if (log.replay != nullptr) replay_.emplace(*log.replay, log.settings.program);
}

std::optional<std::uint64_t> RunChecks::RecordedLastRefresh() const {
    if (!replay_ || !replay_->RecordedEnd()) return std::nullopt;
    return replay_->RecordedEnd()->refreshes;
}

// With 700 recorded frames, 500 cuts the replay short and 700 does not; where the script sets no
// number, any given `frames` does.
bool RunChecks::CutShortBy(std::optional<std::uint64_t> frames) const {
    if (!frames || log_.replay == nullptr) return false;
    const std::optional<std::uint64_t> recorded = log_.replay->settings.frames;
    return !recorded || *frames < *recorded;
}

std::optional<std::string> RunChecks::FileRead(std::string_view name,
                                               const std::optional<std::vector<std::uint8_t>>& data,
                                               std::uint64_t refresh) {
    // A read that gave no data is recorded without a hash, which keeps it apart from an empty
    // file, whose zero length is hashed.
    const std::optional<std::uint64_t> hash =
        data ? std::optional(BytesHash(*data, recording_hash)) : std::nullopt;
    record_.FileRead(name, hash);
    if (!replay_) return std::nullopt;
    return replay_->FileRead(
        name, data ? std::optional<std::span<const std::uint8_t>>(*data) : std::nullopt, refresh);
}

std::optional<std::string> RunChecks::Picture(std::uint64_t refresh, const pc::Display& display) {
    if (log_.record) {
        // The run may end on any refresh, so each picture is kept, though only multiples of the
        // interval are hashed here.
        latest_ = display.Take();
        if (refresh % check_interval_refreshes == 0)
            record_.Check(refresh, PictureHash(latest_, recording_hash));
    }
    if (replay_ && replay_->Wants(refresh)) return replay_->Picture(refresh, display.Take());
    return std::nullopt;
}

EndCheck RunChecks::EndAt(pc::Micros time_us, std::uint64_t refreshes, int status,
                          const pc::Picture* end_screen) const {
    EndCheck end;
    end.time_us = time_us;
    end.refreshes = refreshes;
    end.status = status;
    end.output_hash = output_hash_.Value();
    // A program that ends leaving text on the screen leaves that screen shown.
    end.picture_hash = PictureHash(end_screen != nullptr ? *end_screen : latest_, recording_hash);
    return end;
}

std::optional<std::string> RunChecks::End(const EndCheck& end,
                                          const pc::Picture* end_screen) const {
    if (!replay_) return std::nullopt;
    return replay_->End(end.time_us, end.refreshes, end.status, end_screen);
}

}  // namespace host
