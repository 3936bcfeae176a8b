// The host command line that every program of this PC takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/host/time_of_day.h"

namespace host {

enum class DiskSpeed : std::uint8_t { Period, Instant };
// How the window gives the mouse to a program: its pointer following the host
// cursor over the picture, or relative motion with the cursor held in the window.
enum class MouseMode : std::uint8_t { Seamless, Capture };

struct Options {
    bool headless = false;
    std::optional<std::uint64_t> frames;
    std::string input;
    std::optional<std::uint32_t> time_of_day_cs;
    std::string dir = ".";
    std::string dump_frames;
    std::string screenshot;
    std::string record;
    std::string record_input;
    std::optional<std::uint32_t> heap;
    std::optional<std::uint32_t> dos_memory;
    std::optional<DiskSpeed> disk_speed;  // period unless given
    int scale = 0;                        // 0: the window picks a size that fits the display
    bool fullscreen = false;
    MouseMode mouse = MouseMode::Seamless;
};

// This mode13's version, as --version prints it and recordings name it.
std::string_view Version();

struct ParseResult {
    enum class Outcome : std::uint8_t { Run, Exit } outcome = Outcome::Run;
    int status = 0;
    Options options;
};

// Parses the command line. Help and version are printed here; an error is printed
// as one line and gives status 2.
ParseResult ParseOptions(const std::string& program, int argc, const char* const* argv);

}  // namespace host
