// Replay checks.
#include "common/host/replay.h"

#include "common/host/options.h"
#include "common/host/run_hash.h"
#include "common/host/signals.h"

namespace host {

// The script is copied, so the caller's need not outlive the check. output_hash_ is built from
// hash_, so hash_ must stay declared before it in the class.
ReplayCheck::ReplayCheck(const Script& script, std::string program)
    : script_(script),
      program_(std::move(program)),
      hash_(script.hash.value_or(unnamed_hash)),
      output_hash_(hash_) {}

bool ReplayCheck::CutShort() const {
    return script_.end && IsStopStatus(script_.end->status);
}

std::string ReplayCheck::WentOn(std::uint64_t refresh) const {
    return Diverged(refresh, "the program went on where the recorded run ended (after refresh " +
                                 std::to_string(script_.end ? script_.end->refreshes : 0) + ")");
}

// The recorded end's refresh is wanted even without a check of its own, because End may need the
// hash that Picture keeps from it.
bool ReplayCheck::Wants(std::uint64_t refresh) const {
    return script_.checks.count(refresh) != 0 || (script_.end && script_.end->refreshes == refresh);
}

// With refresh 70 matched and 140 not, the line says "between refresh 70 and refresh 140"; before
// any match the first number is 0. The two versions are added only when they differ, as a possible
// cause.
std::string ReplayCheck::Diverged(std::uint64_t refresh, const std::string& what) const {
    std::string line = "replay diverged between refresh " + std::to_string(last_matched_) +
                       " and refresh " + std::to_string(refresh) + ": " + what;
    const std::string here = "mode13 " + std::string(Version());
    if (script_.recorded_by && *script_.recorded_by != here)
        line += " (recorded by " + *script_.recorded_by + ", replayed by " + here + ")";
    return line;
}

std::optional<std::string> ReplayCheck::Picture(std::uint64_t refresh, const pc::Picture& picture) {
    const std::uint64_t hash = PictureHash(picture, hash_);
    // The hash is kept before the search for a check, since the last refresh may have none and
    // would return below.
    if (script_.end && script_.end->refreshes == refresh) last_picture_hash_ = hash;
    auto check = script_.checks.find(refresh);
    if (check == script_.checks.end()) return std::nullopt;
    if (check->second != hash) return Diverged(refresh, "the picture differs from the recording");
    // Only a matching picture check moves this on; a file that matches does not.
    last_matched_ = refresh;
    return std::nullopt;
}

std::optional<std::string> ReplayCheck::FileRead(std::string_view name,
                                                 std::optional<std::span<const std::uint8_t>> data,
                                                 std::uint64_t refresh) {
    for (const FileCheck& f : script_.files) {
        if (f.name != name) continue;
        if (!data) {
            // Missing in both runs counts as a match.
            if (!f.hash) return std::nullopt;
            return Diverged(refresh, "the file " + f.name + " is missing");
        }
        if (!f.hash)
            return Diverged(refresh, "the file " + f.name + " was missing in the recording");
        if (*f.hash == BytesHash(*data, hash_)) return std::nullopt;
        return Diverged(refresh, "the file " + f.name + " differs from the recording");
    }
    // A name the recording does not list diverges whether or not the file exists now.
    return Diverged(
        refresh, "the program read " + std::string(name) + ", which the recorded run did not read");
}

// The checks go from the moment of the end to the picture, the output and the status, and the
// first difference is the one reported. All output must have gone through Output before this call,
// as its hash is compared whole.
std::optional<std::string> ReplayCheck::End(pc::Micros time_us, std::uint64_t refreshes, int status,
                                            const pc::Picture* end_screen) const {
    if (!script_.end) return std::nullopt;
    const EndCheck& end = *script_.end;
    if (refreshes != end.refreshes || time_us != end.time_us)
        return Diverged(refreshes, "the run ended at another moment than the recording (refresh " +
                                       std::to_string(end.refreshes) + ")");
    // A screen left shown takes precedence over the picture kept from the last refresh. If there
    // is neither, the empty value is unequal to any recorded hash and the run counts as diverged.
    const std::optional<std::uint64_t> picture =
        end_screen != nullptr ? std::optional(PictureHash(*end_screen, hash_)) : last_picture_hash_;
    if (picture != end.picture_hash)
        return Diverged(refreshes, "the picture differs from the recording");
    if (output_hash_.Value() != end.output_hash)
        return Diverged(refreshes, "the output differs from the recording");
    if (status != end.status)
        return Diverged(refreshes, "the exit status differs from the recording (" +
                                       std::to_string(status) + " instead of " +
                                       std::to_string(end.status) + ")");
    return std::nullopt;
}

}  // namespace host
