// The host command line that every program of this PC takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

enum class DiskSpeed : std::uint8_t { Period, Instant };

struct Options {
    bool headless = false;
    std::optional<std::uint64_t> frames;
    std::string input;
    std::optional<std::uint32_t> time_of_day_cs;
    std::string dir = ".";
    std::string dump_frames;
    std::string screenshot;
    std::string record;
    std::optional<std::uint32_t> heap;
    std::optional<std::uint32_t> dos_memory;
    DiskSpeed disk_speed = DiskSpeed::Period;
    int scale = 0;  // 0: the window picks a size that fits the display
    bool fullscreen = false;
};

struct ParseResult {
    enum class Outcome : std::uint8_t { Run, Exit } outcome = Outcome::Run;
    int status = 0;
    Options options;
};

// Parses the command line. Help and version are printed here; an error is printed
// as one line and gives status 2.
ParseResult ParseOptions(const std::string& program, int argc, const char* const* argv);

// "HH:MM:SS" or "HH:MM:SS.cc" as hundredths of a second since midnight.
std::optional<std::uint32_t> ParseTimeOfDay(const std::string& text);

}  // namespace host
