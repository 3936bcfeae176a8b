// The host command line that every program of this PC takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/host/time_of_day.h"
#include "common/host/video_settings.h"

namespace host {

enum class DiskSpeed : std::uint8_t { Period, Instant };
// How the window treats the host's mouse pointer: seamless lets it leave and enter the
// window freely, capture holds it in the window until Ctrl+F10 or focus loss.
enum class MouseMode : std::uint8_t { Seamless, Capture };

// The window's pace against the PC's own clock; Unlimited runs as fast as the host
// computes, as a headless run does.
enum class Speed : std::uint8_t { Quarter, Half, Normal, Double, Quadruple, Unlimited };

enum class RecordFormat : std::uint8_t { Gif, Mp4, Mkv };

struct Options {
    bool headless = false;
    std::optional<std::uint64_t> frames;
    std::string input;
    // Runs to this refresh showing and writing nothing, and (in the window) pauses there.
    std::optional<std::uint64_t> seek;
    std::optional<std::uint32_t> time_of_day_cs;
    std::string dir = ".";
    std::string dump_frames;
    std::string screenshot;
    std::string record;                     // a .gif, .mp4 or .mkv file; RecordFormatOf tells which
    std::optional<RecordSize> record_size;  // the preset's own unless given
    RecordFormat record_format = RecordFormat::Mp4;  // of the window's Ctrl+F7 clips
    std::optional<VideoPreset> record_preset;        // of those clips, in place of the format
    std::optional<std::int64_t> size_limit;          // bytes, of chat's clips
    std::string record_input;
    // The address of the page that a run link written by --record-input opens; empty
    // for the default.
    std::string site;
    std::optional<std::uint32_t> heap;
    std::optional<std::uint32_t> dos_memory;
    std::optional<DiskSpeed> disk_speed;  // period unless given
    MouseMode mouse = MouseMode::Seamless;
    Speed speed = Speed::Normal;
    int scale = 0;  // 0: the window picks a size that fits the display
    bool fullscreen = false;
    // The run of a video: the program's output and the run's own notes are not shown.
    bool quiet = false;
};

// The format a recording's file name asks for, by its extension (in any case);
// nothing for any other name.
std::optional<RecordFormat> RecordFormatOf(std::string_view path);
// The extension of a format, with its dot: ".gif", ".mp4", ".mkv".
std::string_view RecordExtension(RecordFormat format);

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

// What --help prints for `program`.
std::string HelpText(const std::string& program);

// What the window's Ctrl+F7 makes of a clip: --record-preset, or else --record-format
// (mp4 is share, mkv the lossless archive at 1440x1080, gif a GIF), with --record-size
// and --size-limit.
VideoChoice ClipChoice(const Options& options);
// The settings of the --record video, made while the run goes: by its name's ending,
// H.264 to share or lossless FFV1, at --record-size (1440x1080 unless given).
VideoSettings LiveVideoSettings(const Options& options);

// `PROGRAM video RUN [FILE] [options]`: a video of a recorded run.
struct VideoCommand {
    std::string run;   // the recording; "-" for standard input
    std::string file;  // the video; empty for the recording's name with the video's ending
    VideoChoice choice;
    std::uint64_t from = 1;
    std::optional<std::uint64_t> to;  // the recording's end unless given
    std::string dir = ".";
};

struct VideoParseResult {
    ParseResult::Outcome outcome = ParseResult::Outcome::Run;
    int status = 0;
    VideoCommand command;
};

// Parses `PROGRAM video ...` (argv[1] is "video"), as ParseOptions does the options.
VideoParseResult ParseVideoCommand(const std::string& program, int argc, const char* const* argv);
// What `PROGRAM video --help` prints.
std::string VideoHelpText(const std::string& program);

}  // namespace host
