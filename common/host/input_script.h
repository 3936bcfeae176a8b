// Scripted input: one event a line, "@T EVENT", T a refresh number ("@12", the start
// of that refresh's retrace), milliseconds ("@850ms") or microseconds ("@1234567us").
// A recording of a run is a script too: it adds what else shapes the run ("set time
// 10:00:00.00"), the files the program read, and checks of the pictures and the end,
// which make it a replay.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/run_hash.h"
#include "common/pc/input_event.h"

namespace host {

struct ScriptError {
    int line = 0;
    std::string message;
    friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

// The settings a script may fix, as the command-line options do.
struct ScriptSettings {
    std::optional<std::uint32_t> time_of_day_cs;
    std::optional<bool> disk_time;
    std::optional<std::uint32_t> heap;
    std::optional<std::uint32_t> dos_memory;
    std::optional<std::uint64_t> frames;
    friend bool operator==(const ScriptSettings&, const ScriptSettings&) = default;
};

// A file the program read, and its hash; no hash when the file was missing.
struct FileCheck {
    std::string name;
    std::optional<std::uint64_t> hash;
    friend bool operator==(const FileCheck&, const FileCheck&) = default;
};

// How the recorded run ended.
struct EndCheck {
    pc::Micros time_us = 0;
    std::uint64_t refreshes = 0;
    int status = 0;
    std::uint64_t output_hash = 0;
    std::uint64_t picture_hash = 0;
    friend bool operator==(const EndCheck&, const EndCheck&) = default;
};

struct Script {
    std::vector<pc::InputEvent> events;  // in file order
    std::vector<ScriptError> errors;
    std::optional<std::string> program;
    std::optional<std::string> recorded_by;
    // The hash of the recording's checks and files; a script without the line was
    // recorded with the one used before there was the line (common/host/run_hash.h).
    std::optional<HashFunction> hash;
    ScriptSettings settings;
    std::vector<FileCheck> files;
    std::map<std::uint64_t, std::uint64_t> checks;  // refresh, picture hash
    std::optional<EndCheck> end;

    // A script with checks is a replay of a recorded run.
    bool Replay() const { return !checks.empty() || end.has_value(); }
    friend bool operator==(const Script&, const Script&) = default;
};

Script ParseScript(std::string_view text);

// An event as a line of a script, at its time in microseconds.
std::string ScriptLine(const pc::InputEvent& event);

}  // namespace host
