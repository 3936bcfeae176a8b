// The run's checks: what it records so that it can be replayed (the files the program
// read with their hashes, every input event the PC applied at its PC time, a hash of
// the picture every 70 refreshes, the output and how it ended), and, in a replay, the
// recording's checks held against the run. The first check that does not match is one
// line that says where the runs parted. Nothing here touches the machine: the run
// hands in what happened.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/input_script.h"
#include "common/host/recording.h"
#include "common/host/replay.h"
#include "common/host/run_hash.h"
#include "common/pc/display.h"
#include "common/pc/input_event.h"
#include "common/pc/picture.h"

namespace host {

// What a run records and checks.
struct RunLog {
    // What shapes the run, for its recording.
    RunSettings settings;
    // Whether the run keeps the checks a recording needs: with --record-input, and in
    // a backend that can save the run so far.
    bool record = false;
    // The script, when it is a replay whose checks the run must pass.
    const Script* replay = nullptr;
};

class RunChecks {
public:
    explicit RunChecks(const RunLog& log);

    bool Replaying() const { return replay_.has_value(); }
    // The replay was taken over: its checks end, what the run does from here is new.
    void StopReplaying() {
        replay_.reset();
        log_.replay = nullptr;
    }
    // The refresh after which a replay ends, where its recording says.
    std::optional<std::uint64_t> RecordedLastRefresh() const;
    // Whether a replay that reaches the refresh after its last ends there as --frames
    // ends a run (its recording was cut short by a signal) rather than diverges.
    bool EndsAtItsLastRefresh() const { return replay_ && replay_->CutShort(); }
    // The line for a replay whose program went on to `refresh`, past its recording's end.
    std::string WentOn(std::uint64_t refresh) const { return replay_->WentOn(refresh); }
    // Whether a --frames the recording did not have cut the replay short.
    bool CutShortBy(std::optional<std::uint64_t> frames) const;

    // Each returns nothing, or the line that says the replay diverged.
    std::optional<std::string> FileRead(std::string_view name,
                                        const std::optional<std::vector<std::uint8_t>>& data,
                                        std::uint64_t refresh);
    std::optional<std::string> Picture(std::uint64_t refresh, const pc::Display& display);

    // Applied input is kept only for a recording.
    void Input(const pc::InputEvent& applied) {
        if (log_.record) record_.Input(applied);
    }
    // Room for a script's events, as the recording will hold them.
    void ExpectInput(std::size_t events) {
        if (log_.record) record_.Reserve(events);
    }
    // Every input event the PC applied so far, each at the PC time it was applied.
    const std::vector<pc::InputEvent>& Applied() const { return record_.Events(); }
    void Output(std::string_view bytes) {
        output_hash_.Add(bytes);
        if (replay_) replay_->Output(bytes);
    }

    // The run's state as its recording's last line says it; `end_screen` is the text
    // the program left on the screen, where it left any.
    EndCheck EndAt(pc::Micros time_us, std::uint64_t refreshes, int status,
                   const pc::Picture* end_screen) const;
    // The recording's end held against the run's; `end_screen` as for EndAt.
    std::optional<std::string> End(const EndCheck& end, const pc::Picture* end_screen) const;
    // The run as a script that replays it; a run saved while still going ends with a
    // quit at the end's time.
    std::string Text(const EndCheck& end, bool quit) const { return record_.Text(end, quit); }
    void Write(const EndCheck& end, bool quit,
               const std::function<void(std::string_view)>& out) const {
        record_.Write(end, quit, out);
    }

private:
    RunLog log_;
    RunRecord record_;
    std::optional<ReplayCheck> replay_;
    RunHash output_hash_;
    // The latest refresh's picture, for the recording's last check.
    pc::Picture latest_;
};

}  // namespace host
