// A run as a script that replays it: the hash of its checks, what shapes the run (the program, the
// time of day at power-on, the disk speed, the memory sizes, --frames), the files the program read
// with their hashes, every input event the PC applied at its exact PC time, a check of the picture
// every 70 refreshes, and how the run ended. Plain text that a person can read and edit; --input of
// it replays the run in any backend.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/input_script.h"
#include "common/pc/input_event.h"

namespace host {

// About once a second of the display's refreshes.
inline constexpr std::uint64_t check_interval_refreshes = 70;

struct RunSettings {
    std::string program;
    std::uint32_t time_of_day_cs = 0;
    bool disk_time = true;
    std::uint32_t heap = 0;
    std::uint32_t dos_memory = 0;
    std::optional<std::uint64_t> frames;
};

class RunRecord {
public:
    explicit RunRecord(RunSettings settings) : settings_(std::move(settings)) {}

    // The first read of each file is kept; nothing when the file was missing.
    void FileRead(std::string_view name, std::optional<std::uint64_t> hash);
    void Input(const pc::InputEvent& event) { events_.push_back(event); }
    // Room for this many events, as many as a script brings.
    void Reserve(std::size_t events) { events_.reserve(events_.size() + events); }
    const std::vector<pc::InputEvent>& Events() const { return events_; }
    void Check(std::uint64_t refresh, std::uint64_t picture_hash) {
        checks_.push_back({refresh, picture_hash});
    }
    // The whole script, ending with `end` and, for a run saved while it was still
    // going, with a quit at the end's time.
    std::string Text(const EndCheck& end, bool quit) const;
    // The same, line by line into `out`, so that a long run's recording is never held
    // whole in memory.
    void Write(const EndCheck& end, bool quit,
               const std::function<void(std::string_view)>& out) const;

private:
    RunSettings settings_;
    std::vector<FileCheck> files_;
    std::vector<pc::InputEvent> events_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> checks_;
};

}  // namespace host
