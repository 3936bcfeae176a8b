// The checks of a recorded run, held against the run that replays it. The first
// check that does not match ends the replay with one line that says where the runs
// parted: between the last check that matched and the refresh of the one that did not.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/host/input_script.h"
#include "common/host/run_hash.h"
#include "common/pc/picture.h"

namespace host {

// A replay that diverged ends with this exit status.
inline constexpr int exit_replay_diverged = 3;

class ReplayCheck {
public:
    explicit ReplayCheck(const Script& script, std::string program);

    // How the recorded run ended, where the recording says.
    const std::optional<EndCheck>& RecordedEnd() const { return script_.end; }
    // Whether a signal stopped the recorded run: it then ends where that run was
    // stopped, without an end to check.
    bool CutShort() const;
    // The line for a replay whose program goes on past the refresh at which the
    // recorded run's program ended.
    std::string WentOn(std::uint64_t refresh) const;
    // Whether the picture of this refresh is checked (or kept for the end's check).
    bool Wants(std::uint64_t refresh) const;
    // What the run writes to standard output, for the end's check.
    void Output(std::string_view bytes) { output_hash_.Add(bytes); }
    // Each returns nothing, or the line that says the replay diverged. Each hashes
    // what it is given with the recording's own hash.
    std::optional<std::string> Picture(std::uint64_t refresh, const pc::Picture& picture);
    // `data` is the file's bytes, or nothing when it is missing.
    std::optional<std::string> FileRead(std::string_view name,
                                        std::optional<std::span<const std::uint8_t>> data,
                                        std::uint64_t refresh);
    // The run ended at `time_us` after `refreshes` refreshes; `end_screen` is the
    // screen it left shown where there is one, else null.
    std::optional<std::string> End(pc::Micros time_us, std::uint64_t refreshes, int status,
                                   const pc::Picture* end_screen) const;

private:
    std::string Diverged(std::uint64_t refresh, const std::string& what) const;

    Script script_;
    std::string program_;
    HashFunction hash_;
    RunHash output_hash_;
    std::uint64_t last_matched_ = 0;
    std::optional<std::uint64_t> last_picture_hash_;  // at the recording's last refresh
};

}  // namespace host
