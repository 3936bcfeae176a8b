// The host command line. Values are read as people write them: numbers in decimal
// whatever their leading zeros, within each option's range; words in any case. Every
// refusal is one line that names the option and what it takes.
#include "common/host/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "common/host/printable.h"
#include "common/host/run_link.h"

namespace host {

namespace {

constexpr std::uint64_t most_frames = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t most_heap = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t most_dos_memory = 655360;  // the 640 KB below the video memory
constexpr int least_scale = 1;
constexpr int most_scale = 16;
constexpr int most_record_width = 7680;
constexpr int most_record_height = 4320;

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A decimal whole number from `least` to `most`: digits only, leading zeros allowed.
std::optional<std::uint64_t> Decimal(std::string_view text, std::uint64_t least,
                                     std::uint64_t most) {
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (digit > most || n > (most - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    if (n < least) return std::nullopt;
    return n;
}

// One of `words` (in any case), as its value.
template <typename T>
std::optional<T> Word(std::string_view text,
                      std::initializer_list<std::pair<std::string_view, T>> words) {
    for (const auto& [word, value] : words)
        if (SameWord(text, word)) return value;
    return std::nullopt;
}

std::optional<RecordSize> ParseRecordSize(std::string_view text) {
    if (SameWord(text, "native")) return RecordSize{.width = 0, .height = 0, .native = true};
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    auto width = Decimal(text.substr(0, x), 2, most_record_width);
    auto height = Decimal(text.substr(x + 1), 2, most_record_height);
    if (!width || !height || *width % 2 != 0 || *height % 2 != 0) return std::nullopt;
    return RecordSize{.width = static_cast<int>(*width), .height = static_cast<int>(*height)};
}

// An option: its name; what its value may be, as a refusal says it (empty for a flag,
// which takes none); and how a value is stored: `set` returns false for a value the
// option does not take.
struct Option {
    std::string_view name;
    std::string takes;
    std::function<bool(Options&, std::string_view)> set;
};

template <typename T>
std::function<bool(Options&, std::string_view)> NumberInto(std::optional<T> Options::*field,
                                                           std::uint64_t least,
                                                           std::uint64_t most) {
    return [=](Options& o, std::string_view v) {
        auto n = Decimal(v, least, most);
        if (n) o.*field = static_cast<T>(*n);
        return n.has_value();
    };
}

std::function<bool(Options&, std::string_view)> TextInto(std::string Options::*field) {
    return [=](Options& o, std::string_view v) {
        o.*field = std::string(v);
        return !v.empty();
    };
}

std::string WholeNumber(std::uint64_t least, std::uint64_t most) {
    return "a whole number from " + std::to_string(least) + " to " + std::to_string(most);
}

const std::vector<Option>& OptionTable() {
    namespace fs = std::filesystem;
    static const std::vector<Option> table = {
        {"--headless", "",
         [](Options& o, std::string_view) {
             o.headless = true;
             return true;
         }},
        {"--frames", WholeNumber(1, most_frames), NumberInto(&Options::frames, 1, most_frames)},
        {"--seek", WholeNumber(1, most_frames), NumberInto(&Options::seek, 1, most_frames)},
        {"--time", "a time of day HH:MM:SS[.cc]",
         [](Options& o, std::string_view v) {
             o.time_of_day_cs = ParseTimeOfDay(std::string(v));
             return o.time_of_day_cs.has_value();
         }},
        {"--dir", "an existing folder",
         [](Options& o, std::string_view v) {
             std::error_code error;
             o.dir = std::string(v);
             return !v.empty() && fs::is_directory(o.dir, error);
         }},
        {"--speed", "1/4, 1/2, 1, 2, 4 or max",
         [](Options& o, std::string_view v) {
             auto speed = Word<Speed>(v, {{"1/4", Speed::Quarter},
                                          {"0.25", Speed::Quarter},
                                          {"1/2", Speed::Half},
                                          {"0.5", Speed::Half},
                                          {"1", Speed::Normal},
                                          {"2", Speed::Double},
                                          {"4", Speed::Quadruple},
                                          {"max", Speed::Unlimited}});
             if (speed) o.speed = *speed;
             return speed.has_value();
         }},
        {"--input", "an existing file or a run link (...#run=...)",
         [](Options& o, std::string_view v) {
             std::error_code error;
             o.input = std::string(v);
             // A pipe is a script too (a shell's <(...)); its size is bounded when read.
             if (!v.empty() && fs::exists(o.input, error)) return !fs::is_directory(o.input, error);
             return LooksLikeLink(v);
         }},
        {"--record-input", "a file name", TextInto(&Options::record_input)},
        {"--site", "an address SCHEME://HOST/PATH without a fragment (#)",
         [](Options& o, std::string_view v) {
             o.site = std::string(v);
             return !CheckLinkSite(v);
         }},
        {"--mouse", "seamless or capture",
         [](Options& o, std::string_view v) {
             auto mode = Word<MouseMode>(
                 v, {{"seamless", MouseMode::Seamless}, {"capture", MouseMode::Capture}});
             if (mode) o.mouse = *mode;
             return mode.has_value();
         }},
        {"--dump-frames", "a folder name", TextInto(&Options::dump_frames)},
        {"--screenshot", "a file name", TextInto(&Options::screenshot)},
        {"--record", "a .gif, .mp4 or .mkv file",
         [](Options& o, std::string_view v) {
             o.record = std::string(v);
             return RecordFormatOf(v).has_value();
         }},
        {"--record-size",
         "WxH with an even W from 2 to " + std::to_string(most_record_width) +
             " and an even H from 2 to " + std::to_string(most_record_height) + ", or native",
         [](Options& o, std::string_view v) {
             auto size = ParseRecordSize(v);
             if (size) o.record_size = *size;
             return size.has_value();
         }},
        {"--record-format", "gif, mp4 or mkv",
         [](Options& o, std::string_view v) {
             auto format = Word<RecordFormat>(v, {{"gif", RecordFormat::Gif},
                                                  {"mp4", RecordFormat::Mp4},
                                                  {"mkv", RecordFormat::Mkv}});
             if (format) o.record_format = *format;
             return format.has_value();
         }},
        {"--heap", WholeNumber(0, most_heap), NumberInto(&Options::heap, 0, most_heap)},
        {"--dos-memory", WholeNumber(0, most_dos_memory),
         NumberInto(&Options::dos_memory, 0, most_dos_memory)},
        {"--disk-speed", "period or instant",
         [](Options& o, std::string_view v) {
             auto speed = Word<DiskSpeed>(
                 v, {{"period", DiskSpeed::Period}, {"instant", DiskSpeed::Instant}});
             if (speed) o.disk_speed = *speed;
             return speed.has_value();
         }},
        {"--scale", WholeNumber(least_scale, most_scale),
         [](Options& o, std::string_view v) {
             auto n = Decimal(v, least_scale, most_scale);
             if (n) o.scale = static_cast<int>(*n);
             return n.has_value();
         }},
        {"--fullscreen", "",
         [](Options& o, std::string_view) {
             o.fullscreen = true;
             return true;
         }},
    };
    return table;
}

// The whole command line into `options`, or the one line that refuses it.
std::optional<std::string> Parse(int argc, const char* const* argv, Options& options) {
    const std::vector<Option>& table = OptionTable();
    std::vector<bool> given(table.size(), false);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with("--"))
            return Quoted(arg) + ": the program takes no arguments, only options (see --help)";
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        auto option = std::find_if(table.begin(), table.end(),
                                   [&](const Option& o) { return o.name == name; });
        if (option == table.end()) return Quoted(name) + " is not an option (see --help)";
        const auto index = static_cast<std::size_t>(option - table.begin());
        if (given[index]) return std::string(name) + " is given twice";
        given[index] = true;
        const bool flag = option->takes.empty();
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (flag) return std::string(name) + " takes no value";
            value = arg.substr(equals + 1);
        } else if (!flag) {
            // A following option is not taken for a value: the value is missing.
            if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--"))
                return std::string(name) + " needs a value: " + option->takes;
            value = argv[++i];
        }
        if (!option->set(options, value))
            return std::string(name) + ": " + option->takes + ", not " + Quoted(value);
    }
    // Only a lossless recording keeps the picture's own size: a .mkv --record, or the
    // window's recordings in mkv when there is no --record.
    const RecordFormat recorded =
        options.record.empty() ? options.record_format : RecordFormatOf(options.record).value();
    if (options.record_size.native && recorded != RecordFormat::Mkv)
        return "--record-size: native needs a .mkv recording (--record FILE.mkv or "
               "--record-format mkv); other recordings take WxH";
    return std::nullopt;
}

}  // namespace

std::optional<RecordFormat> RecordFormatOf(std::string_view path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    for (RecordFormat format : {RecordFormat::Gif, RecordFormat::Mp4, RecordFormat::Mkv})
        if (SameWord(extension, RecordExtension(format))) return format;
    return std::nullopt;
}

std::string_view RecordExtension(RecordFormat format) {
    switch (format) {
        case RecordFormat::Gif:
            return ".gif";
        case RecordFormat::Mp4:
            return ".mp4";
        case RecordFormat::Mkv:
            return ".mkv";
    }
    return "";
}

namespace {

// The help, with PROGRAM standing for the executable's name. Lines stay within 80
// columns.
constexpr std::string_view help_text = R"(usage: PROGRAM [options]
       mode13 PROGRAM [options]   (installed; ./mode13 PROGRAM in the source)

PROGRAM runs on the mode13 PC, an emulated VGA PC of the DOS era, in a window
or headless. These options are the host's; the program itself takes none.

Running:
  --headless            no window; virtual time, as fast as the host computes
  --frames N            end the run after refresh N (1 to 4294967295; the VGA
                        shows 70.086 refreshes a second)
  --time HH:MM:SS[.cc]  the time of day at power-on (default: the host's); a
                        fixed time makes the run, random numbers and all,
                        repeatable
  --dir DIR             the host folder that is the DOS current directory
                        (default: the current folder; for mode13 noughts, the
                        game's pictures)
  --speed S             the window's speed: 1/4 (or 0.25), 1/2 (or 0.5), 1, 2,
                        4, or max: as fast as the host computes (default 1)

Input and replay:
  --input FILE          scripted input, or a recorded run to replay (format
                        below)
  --input LINK          a run link (SITE#run=...) to replay, or a file holding
                        one
  --seek N              run to refresh N as fast as the host computes, showing
                        and writing nothing before it; the window pauses there
                        (Left steps back, a key takes a replay over)
  --record-input FILE   the run as a script that replays it with --input FILE;
                        FILE.link: the run as a link, one line
  --site URL            the page's address that a FILE.link starts with
                        (default http://127.0.0.1:8013/, where ./mode13 web
                        serves it)
  --mouse MODE          the window's mouse: seamless (the host's pointer moves
                        the PC's and leaves the window freely; the default) or
                        capture (the window holds the pointer and sends its
                        motion)

Output:
  --dump-frames DIR     every refresh's picture as DIR/NNNNNN.png (refresh 1 is
                        000001.png)
  --screenshot FILE     the last picture shown, as a PNG, at the end of the run
  --record FILE         a recording of the run: FILE.gif, FILE.mp4 or FILE.mkv
  --record-size SIZE    a video recording's picture size: WxH, W and H even, up
                        to 7680x4320 (default 1440x1080), or native (with a
                        .mkv --record only)
  --record-format F     the format of the window's Ctrl+F7 recordings: gif, mp4
                        (the default) or mkv

Memory and disk:
  --heap BYTES          free run-time heap (0 to 4294967295; default 409600)
  --dos-memory BYTES    free DOS memory (0 to 655360; default 409600)
  --disk-speed S        period: DOS file calls take the time a disk of the
                        period took (the default); instant: they take none

Window:
  --scale N             a window of N x 320 by N x 240 (N from 1 to 16;
                        default: the largest that fits in nine tenths of the
                        desktop)
  --fullscreen          start full screen
  --help, --version     this help; the version

Window keys (the page's too; at the text a program leaves when it ends, a chord
still works, a modifier alone does nothing, any other key ends the run):
  Alt+Enter             full screen on/off
  Ctrl+F5               screenshot, as PROGRAM-NNN.png in the current folder
  Ctrl+F7               recording on/off, as PROGRAM-NNN.mp4 (or in the
                        --record-format); or ends the --record file
  Ctrl+F8               save the run so far as PROGRAM-NNN.replay (replay it
                        with --input)
  Ctrl+F10              mouse seamless/capture
  Pause or Alt+P        pause/resume; while paused, Space or Right steps one
                        refresh, Left or Backspace one back
  Ctrl+Left, Ctrl+Right held: rewind, or go forward up to the newest refresh
  Ctrl+Home, Ctrl+End   to power-on's first refresh, back to the newest
                        (from a refresh gone back to, Pause, a key or a click
                        the program gets goes on from there: the rest is
                        dropped; a key or click takes a replay over)
  Ctrl+F11, Ctrl+F12    slower, faster (1/4, 1/2, 1, 2, 4, max)

The programs and their controls:
  noughts    noughts and crosses with the mouse: the right button plays against
             the computer, the left two players; a left click places a mark;
             Esc quits
  spin       a cloud of points turning about three axes: Enter leaves the help
             screen; Insert/Delete start or reverse/stop the turn about x,
             Home/End about y, PageUp/PageDown about z; F1-F4, F5-F8, F9-F12
             their speeds; the arrows move it; keypad +/- its distance; Esc
             quits
  spinauto   spin without the help screen, turning from the start; the same
             keys
  plasma     a plasma; any key ends it
  fire       a fire; Esc ends it

Input scripts: one event a line, "@T EVENT", where T is a refresh number (@12:
the start of refresh 12's retrace) or a time (@850ms, @1500us); events at one
time happen in file order; # starts a comment. Keys go by name (Esc Enter
Insert Delete Home End PageUp PageDown Up Down Left Right F1..F12 KpPlus
KpMinus A..Z 0..9 Space LShift LCtrl LAlt, and every other key's: see the
manual page; Grey* sends the 0xE0 prefix) or by set-1 make code (0x1C). A press
lasts at least one refresh for the PC, and no longer:
  @5    mouse down right      # buttons: left, right, middle
  @6    mouse up right
  @10   mouse to 150 100      # or: mouse move -8 3 (raw motion, in mickeys)
  @11   key tap Enter         # tap: down, then up one refresh later
  @40   key down GreyHome     # and: key up GreyHome
  @300  quit                  # end the run here, as --frames does

Exit status:
  0       a normal end (the program's own, --frames, a script's quit, the
          window closed)
  1       a run-time failure of the host (no display, an output could not be
          written, noughts' pictures missing)
  2       a bad command line or script
  3       a replay that diverged
  203     the program ran out of heap memory (run-time error 203)
  128+N   ended by signal N (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP)

More in the manual page, man 6 mode13, and in README.md: in the source folder,
or in PREFIX/share/doc/mode13 where mode13 is installed.
)";

}  // namespace

std::string HelpText(const std::string& program) {
    std::string text(help_text);
    constexpr std::string_view placeholder = "PROGRAM";
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + program.size()))
        text.replace(at, placeholder.size(), program);
    return text;
}

std::string_view Version() {
    return MODE13_VERSION;
}

ParseResult ParseOptions(const std::string& program, int argc, const char* const* argv) {
    ParseResult result;
    // Help and version answer whatever else the line holds.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(HelpText(program).c_str(), stdout);
            result.outcome = ParseResult::Outcome::Exit;
            return result;
        }
        if (arg == "--version") {
            std::printf("%s (mode13) %s\n", program.c_str(), std::string(Version()).c_str());
            result.outcome = ParseResult::Outcome::Exit;
            return result;
        }
    }
    if (auto error = Parse(argc, argv, result.options)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), Printable(*error).c_str());
        result.outcome = ParseResult::Outcome::Exit;
        result.status = 2;
    }
    return result;
}

}  // namespace host
