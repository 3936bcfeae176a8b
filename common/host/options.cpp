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

// The ceiling for every option that names a refresh, in both option tables. 32 bits give
// 4294967295, a number the help text repeats by hand, so a change here must be made there too.
constexpr std::uint64_t most_frames = std::numeric_limits<std::uint32_t>::max();
// The same 32-bit ceiling, kept apart because it counts bytes. The help for --heap spells it out
// as well.
constexpr std::uint64_t most_heap = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t most_dos_memory = 655360;  // the 640 KB below the video memory
// The range --scale takes. At 16 the window would be 5120 by 3840, going by the help's N x 320 by
// N x 240, and the help also states both ends of the range.
constexpr int least_scale = 1;
constexpr int most_scale = 16;
// A size limit in megabytes of 1 000 000 bytes: from half a megabyte to what an MP4 of
// 32-bit offsets holds.
constexpr double least_size_limit_mb = 0.5;
// 4000 MB is 4000000000 bytes, which stays below the 4294967296 that a 32-bit offset can address
// and leaves some 295 million bytes to spare.
constexpr double most_size_limit_mb = 4000;

// The sizes must be compared first: std::equal is given no end for `b` and would read past it if
// `a` were longer. The casts to unsigned char are needed because std::tolower is undefined for
// negative values, which a plain char can hold for bytes above 127.
bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A decimal whole number from `least` to `most`: digits only, leading zeros allowed.
std::optional<std::uint64_t> Decimal(std::string_view text, std::uint64_t least,
                                     std::uint64_t most) {
    // Without this an empty value such as "--heap=" would come out as 0, which that option takes
    // as a real number.
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for n * 10 + digit > most without computing it, so nothing can overflow however
        // long the text is. With most 16, "16" passes at its second digit since (16 - 6) / 10 is 1
        // and n is 1, while "17" is refused since (16 - 7) / 10 is 0. The first half keeps most -
        // digit from wrapping below zero.
        if (digit > most || n > (most - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    // The lower bound can only be judged once all digits are read: with least 2, the text "10"
    // passes through 1 on its way.
    if (n < least) return std::nullopt;
    return n;
}

// One of `words` (in any case), as its value.
template <typename T>
std::optional<T> Word(std::string_view text,
                      std::initializer_list<std::pair<std::string_view, T>> words) {
    // The first match wins, so two spellings may share a value. Callers name T outright, because
    // it cannot be deduced from the nested braces they pass.
    for (const auto& [word, value] : words)
        if (SameWord(text, word)) return value;
    return std::nullopt;
}

// Splits at the first x and reads each side as a decimal number. A second x lands in the height
// and is refused there: "640x400x2" leaves "400x2", which is not all digits.
std::optional<RecordSize> ParseRecordSize(std::string_view text) {
    // A native size carries no numbers of its own; the zeros mean nothing without the flag, so
    // code that reads a RecordSize has to look at `native` first.
    if (SameWord(text, "native")) return RecordSize{.width = 0, .height = 0, .native = true};
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    // The lower bound of 2 refuses a zero side, and an empty side as in "x1080" is refused by
    // Decimal itself.
    auto width = Decimal(text.substr(0, x), 2, largest_video_side);
    auto height = Decimal(text.substr(x + 1), 2, largest_video_side);
    if (!width || !height || *width % 2 != 0 || *height % 2 != 0) return std::nullopt;
    // Two sides that are each in range can still make too large a picture, so the area has a limit
    // of its own. 2880x2160 is exactly at it, with 6220800 pixels.
    if (static_cast<std::int64_t>(*width * *height) > largest_video_pixels) return std::nullopt;
    return RecordSize{.width = static_cast<int>(*width), .height = static_cast<int>(*height)};
}

// Built from the same constants that ParseRecordSize checks, except for the "2880x2160" in
// brackets, which is written by hand. Both option tables copy this string when they are first
// built, so neither may be asked for before this file's globals are initialised.
const std::string record_size_takes =
    "WxH, W and H even from 2 to " + std::to_string(largest_video_side) + " and W x H at most " +
    std::to_string(largest_video_pixels) + " pixels (2880x2160), or native";

// Megabytes, whole or with decimals, with or without "MB" after them: bytes.
std::optional<std::int64_t> ParseMegabytes(std::string_view text) {
    // The test for more than two characters leaves a bare "MB" whole, so that it is refused as a
    // number below. A space is not skipped: "10MB" becomes "10", but "10 MB" becomes "10 " and is
    // refused.
    if (text.size() > 2 && SameWord(text.substr(text.size() - 2), "mb")) text.remove_suffix(2);
    // Without a point this is npos, and the substr that follows then takes the whole text.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // A point must have digits after it, so "5." is refused. Six decimals are the most that mean
    // anything, as a millionth of a megabyte is one byte.
    if (point != std::string_view::npos && (fraction.empty() || fraction.size() > 6))
        return std::nullopt;
    // An empty whole part counts as 0, which lets ".5" through. The bound of 1000000 here is only
    // a coarse one that keeps the number small; the real range is tested on the sum further down.
    const auto units = Decimal(whole.empty() ? "0" : whole, 0, 1'000'000);
    // Decimal drops leading zeros, so the fraction's place value has to come from its length: "05"
    // gives 5 here, and the scale of 100 below turns that into 0.05.
    const auto parts =
        fraction.empty() ? std::optional<std::uint64_t>(0) : Decimal(fraction, 0, 999'999);
    if (!units || !parts || (whole.empty() && fraction.empty())) return std::nullopt;
    double scale = 1;
    // One factor of ten for each decimal. "2.25" has parts 25 and scale 100, so mb is 2.25 and the
    // result 2250000 bytes.
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    const double mb = static_cast<double>(*units) + static_cast<double>(*parts) / scale;
    // The range is tested on the combined value, so "4000" passes and "4000.1" does not, although
    // both parts of the latter were accepted on their own.
    if (mb < least_size_limit_mb || mb > most_size_limit_mb) return std::nullopt;
    // The cast cuts off decimals, so the added half rounds to the nearest byte when the
    // floating-point product falls just short of a whole number.
    return static_cast<std::int64_t>(mb * 1e6 + 0.5);
}

// Both ends are written by hand and must follow least_size_limit_mb and most_size_limit_mb.
const std::string size_limit_takes = "a size in megabytes (1 MB is 1000000 bytes) from 0.5 to 4000";

// An option: its name; what its value may be, as a refusal says it (empty for a flag,
// which takes none); and how a value is stored: `set` returns false for a value the
// option does not take.
template <typename Target>
struct OptionOf {
    // The name with its leading dashes, as ParseWords compares it. It is a view, so it must point
    // at text that outlives the table; the tables use string literals.
    std::string_view name;
    // The text follows "needs a value: " and also stands between the option's name and ", not", so
    // it has to read as a noun phrase. ParseWords tells a flag from an option with a value by this
    // being empty.
    std::string takes;
    // A setter may write to the target before it refuses, so after a refusal the target can hold
    // the bad value and must not be used.
    std::function<bool(Target&, std::string_view)> set;
};
using Option = OptionOf<Options>;

// Makes a setter for an optional number. It captures by copy because the returned function
// outlives this call. The cast to T is unchecked, so `most` must fit the field's type.
template <typename T>
std::function<bool(Options&, std::string_view)> NumberInto(std::optional<T> Options::*field,
                                                           std::uint64_t least,
                                                           std::uint64_t most) {
    return [=](Options& o, std::string_view v) {
        auto n = Decimal(v, least, most);
        // The field is written only on success; a refused number leaves it as it was.
        if (n) o.*field = static_cast<T>(*n);
        return n.has_value();
    };
}

// Makes a setter for a name or path. Emptiness is the one thing tested, so "--screenshot=" is
// refused, while whether the file can be written is not looked at here.
std::function<bool(Options&, std::string_view)> TextInto(std::string Options::*field) {
    return [=](Options& o, std::string_view v) {
        o.*field = std::string(v);
        return !v.empty();
    };
}

// The refusal text for a number: WholeNumber(1, 16) gives "a whole number from 1 to 16". A table
// row passes its bounds twice, here and to the function that checks them, and the two pairs must
// agree.
std::string WholeNumber(std::uint64_t least, std::uint64_t most) {
    return "a whole number from " + std::to_string(least) + " to " + std::to_string(most);
}

// The host's options, built once on the first call and shared after that. A new option needs a row
// here and a line in help_text, which is not made from the table.
const std::vector<Option>& OptionTable() {
    namespace fs = std::filesystem;
    static const std::vector<Option> table = {
        {"--headless", "",
         [](Options& o, std::string_view) {
             // The value is ignored because ParseWords refuses "--headless=..." before it calls
             // the setter of a flag.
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
             // The overload that takes an error code answers false when the path cannot be
             // examined, where the other would throw out of the parser.
             std::error_code error;
             o.dir = std::string(v);
             return !v.empty() && fs::is_directory(o.dir, error);
         }},
        {"--speed", "1/4, 1/2, 1, 2, 4 or max",
         [](Options& o, std::string_view v) {
             // These are words and not numbers, so only the listed spellings match: "0.5" is
             // taken, "02" and "1.0" are not.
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
             // The text is kept as it was typed, whether it turns out to be a file or a link. A
             // path that exists is judged as a path first, and a folder is refused at once; only a
             // name that does not exist is tried as a link.
             o.input = std::string(v);
             // A pipe is a script too (a shell's <(...)); its size is bounded when read.
             if (!v.empty() && fs::exists(o.input, error)) return !fs::is_directory(o.input, error);
             return LooksLikeLink(v);
         }},
        {"--record-input", "a file name", TextInto(&Options::record_input)},
        {"--site", "an address SCHEME://HOST/PATH without a fragment (#)",
         [](Options& o, std::string_view v) {
             o.site = std::string(v);
             // CheckLinkSite answers with something when it objects, hence the negation. What it
             // answers is dropped, and the user sees this row's general text.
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
             // The format comes from the ending of the name alone, in any case: "run.MP4" is taken
             // and "run.avi" refused. Nothing is opened here.
             return RecordFormatOf(v).has_value();
         }},
        {"--record-size", record_size_takes,
         [](Options& o, std::string_view v) {
             o.record_size = ParseRecordSize(v);
             return o.record_size.has_value();
         }},
        {"--record-preset", PresetNames(),
         [](Options& o, std::string_view v) {
             o.record_preset = PresetNamed(v);
             return o.record_preset.has_value();
         }},
        {"--size-limit", size_limit_takes,
         [](Options& o, std::string_view v) {
             // Whether a limit makes sense depends on the preset, which may come later on the
             // line, so that is left to CheckClipSettings.
             o.size_limit = ParseMegabytes(v);
             return o.size_limit.has_value();
         }},
        {"--record-format", "gif, mp4 or mkv",
         [](Options& o, std::string_view v) {
             // Here the words have no dot, unlike the endings that RecordFormatOf compares.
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

// The words of a command line from `first` into `target` by `table`, or the one line
// that refuses them. A word that is not an option goes to `positional`, which refuses it
// with a line of its own or takes it (nothing).
template <typename Target>
std::optional<std::string> ParseWords(
    const std::vector<OptionOf<Target>>& table, int first, int argc, const char* const* argv,
    Target& target, const std::function<std::optional<std::string>(std::string_view)>& positional) {
    // One mark for each row of the table, by position, to catch an option that is given twice.
    std::vector<bool> given(table.size(), false);
    for (int i = first; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Only two dashes make an option. A single "-" goes to `positional`, which is how the
        // video command can be told to read its run from standard input.
        if (!arg.starts_with("--")) {
            if (auto refused = positional(arg)) return refused;
            continue;
        }
        // Only the first = splits the word, so a value may hold more of them, as a run link does:
        // "--input=SITE#run=..." gives the name "--input" and the value "SITE#run=...". Without
        // any =, the name is the whole word.
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        // Names must match exactly, in lower case and in full; unlike values, they are not
        // compared with SameWord.
        auto option = std::find_if(table.begin(), table.end(),
                                   [&](const OptionOf<Target>& o) { return o.name == name; });
        if (option == table.end()) return Quoted(name) + " is not an option (see --help)";
        const auto index = static_cast<std::size_t>(option - table.begin());
        // A repeat is refused even when both values are the same, so no option silently overrides
        // an earlier one.
        if (given[index]) return std::string(name) + " is given twice";
        given[index] = true;
        const bool flag = option->takes.empty();
        std::string_view value;
        if (equals != std::string_view::npos) {
            // Even an empty value counts: both "--headless=1" and "--headless=" are refused.
            if (flag) return std::string(name) + " takes no value";
            // This value may be empty, as in "--dir=", so each setter has to refuse an empty text
            // itself. It may also begin with two dashes, which the form with a space does not
            // allow.
            value = arg.substr(equals + 1);
        } else if (!flag) {
            // A following option is not taken for a value: the value is missing.
            if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--"))
                return std::string(name) + " needs a value: " + option->takes;
            // Steps over the value as well, so that the loop does not read it again as a word of
            // its own.
            value = argv[++i];
        }
        // For "--scale 17" the line reads: --scale: a whole number from 1 to 16, not, and then the
        // quoted 17.
        if (!option->set(target, value))
            return std::string(name) + ": " + option->takes + ", not " + Quoted(value);
    }
    return std::nullopt;
}

// What the clips' settings may not be together.
std::optional<std::string> CheckClipSettings(const std::optional<VideoPreset>& preset,
                                             const std::optional<RecordSize>& size,
                                             const std::optional<std::int64_t>& size_limit,
                                             std::string_view preset_option) {
    // An empty optional is unequal to any preset, so a line that names no preset counts as not
    // chat.
    const bool chat = preset == VideoPreset::Chat;
    if (chat && size)
        return "--record-size: the chat preset chooses its own size, the largest that fits "
               "its limit";
    // Reached without chat, whether another preset or none was named. The option's name is passed
    // in because the host calls it --record-preset and the video command --preset.
    if (size_limit && !chat)
        return "--size-limit: only the chat preset fits a size limit (" +
               std::string(preset_option) + " chat)";
    return std::nullopt;
}

// The whole command line into `options`, or the one line that refuses it.
std::optional<std::string> Parse(int argc, const char* const* argv, Options& options) {
    // Starts at 1 to pass over the executable's name. The first refusal ends the parse, so only
    // one problem is reported at a time.
    if (auto refused =
            ParseWords<Options>(OptionTable(), 1, argc, argv, options,
                                [](std::string_view arg) -> std::optional<std::string> {
                                    return Quoted(arg) +
                                           ": the program takes no arguments, only options "
                                           "(see --help)";
                                }))
        return refused;
    // Runs after all words are read, so the order of the options on the line makes no difference
    // to what may be combined.
    return CheckClipSettings(options.record_preset, options.record_size, options.size_limit,
                             "--record-preset");
}

}  // namespace

// Only the last ending counts, so "a.mp4.gif" is a GIF. A name that is nothing but ".gif" has no
// extension by the rules of std::filesystem and gives nothing, as does an empty path.
std::optional<RecordFormat> RecordFormatOf(std::string_view path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    for (RecordFormat format : {RecordFormat::Gif, RecordFormat::Mp4, RecordFormat::Mkv})
        if (SameWord(extension, RecordExtension(format))) return format;
    return std::nullopt;
}

// The ending with its dot and in lower case. RecordFormatOf matches paths against it without
// regard to case, while ParseVideo compares it exactly with the ending a preset makes, so its
// spelling matters.
std::string_view RecordExtension(RecordFormat format) {
    switch (format) {
        case RecordFormat::Gif:
            return ".gif";
        case RecordFormat::Mp4:
            return ".mp4";
        case RecordFormat::Mkv:
            return ".mkv";
    }
    // Reached only by a value outside the three formats. With no default in the switch, a compiler
    // can point out a format that was added without an ending.
    return "";
}

namespace {

// The help, with PROGRAM standing for the executable's name. Lines stay within 80
// columns.
constexpr std::string_view help_text = R"(usage: PROGRAM [options]
       mode13 PROGRAM [options]   (installed; ./mode13 PROGRAM in the source)
       PROGRAM video RUN [FILE] [options]   a video of a recorded run (see
                                            PROGRAM video --help)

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
  --record FILE         a recording of the run, made as it goes: FILE.gif,
                        FILE.mp4 or FILE.mkv
  --record-size SIZE    a video's frame size: WxH, W and H even, at most
                        2880x2160 pixels (default 1440x1080, or the preset's),
                        or native
  --record-preset P     what the window's Ctrl+F7 clips are made as: share,
                        small, chat, site, av1 or archive (see PROGRAM video
                        --help); in place of --record-format
  --record-format F     the format of the clips without a preset: gif, mp4 (the
                        default: share) or mkv (lossless, 1440x1080)
  --size-limit MB       the size a chat clip fits (default 10)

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
  Ctrl+F7               a clip on/off: made as PROGRAM-NNN.mp4 (or as the
                        preset or format says) from the run, in the background;
                        or ends the --record file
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

// Puts the executable's name in for each PROGRAM, also inside longer words: for spin,
// "PROGRAM-NNN.png" becomes "spin-NNN.png". The help text must therefore not use that word in
// capitals for anything else.
std::string HelpText(const std::string& program) {
    std::string text(help_text);
    constexpr std::string_view placeholder = "PROGRAM";
    // The search goes on after the inserted name and not at its start, so a name that itself
    // contains the placeholder cannot make the loop run for ever.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + program.size()))
        text.replace(at, placeholder.size(), program);
    return text;
}

std::string_view Version() {
    return MODE13_VERSION;
}

// Reads the line in two passes: the first looks only for help and version, the second parses the
// options. Answers go to standard output and refusals to standard error, both with the outcome
// Exit, so a caller must look at the outcome before it uses the options.
ParseResult ParseOptions(const std::string& program, int argc, const char* const* argv) {
    ParseResult result;
    // Help and version answer whatever else the line holds.
    for (int i = 1; i < argc; ++i) {
        // Every word is looked at, values included, so "--dir --help" prints the help where the
        // parser would have complained of a missing value.
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(HelpText(program).c_str(), stdout);
            result.outcome = ParseResult::Outcome::Exit;
            return result;
        }
        if (arg == "--version") {
            // The copy into a std::string is there because printf needs a terminating null, which
            // a string_view does not promise.
            std::printf("%s (mode13) %s\n", program.c_str(), std::string(Version()).c_str());
            result.outcome = ParseResult::Outcome::Exit;
            return result;
        }
    }
    if (auto error = Parse(argc, argv, result.options)) {
        // The refusal can quote words from the command line, so it goes through Printable before
        // it reaches the terminal.
        std::fprintf(stderr, "%s: %s\n", program.c_str(), Printable(*error).c_str());
        result.outcome = ParseResult::Outcome::Exit;
        // 2 is the exit status that the help lists for a bad command line. The options may be
        // partly filled in at this point.
        result.status = 2;
    }
    return result;
}

// Turns the clip options into one choice. A preset wins over the format: with "--record-preset
// chat --record-format gif" the result is the chat preset, and the format is not looked at.
VideoChoice ClipChoice(const Options& options) {
    VideoChoice choice;
    choice.size = options.record_size;
    // Without the option the choice keeps the limit it was constructed with.
    if (options.size_limit) choice.size_limit = *options.size_limit;
    if (options.record_preset) {
        choice.preset = *options.record_preset;
        return choice;
    }
    switch (options.record_format) {
        case RecordFormat::Gif:
            choice.gif = true;
            break;
        case RecordFormat::Mp4:
            // The plain mp4 format is the share preset under another name, so both give the same
            // kind of clip.
            choice.preset = VideoPreset::Share;
            break;
        case RecordFormat::Mkv:
            // Lossless as before presets: enlarged to 1440x1080 unless a size is given.
            choice.preset = VideoPreset::Archive;
            if (!choice.size) choice.size = RecordSize{};
            break;
    }
    return choice;
}

// The settings for the video that --record writes while the program runs. The preset follows from
// the file's ending: .mkv gives the archive settings, anything else, an empty path included, the
// share settings.
VideoSettings LiveVideoSettings(const Options& options) {
    const std::optional<RecordFormat> format = RecordFormatOf(options.record);
    VideoSettings settings =
        PresetSettings(format == RecordFormat::Mkv ? VideoPreset::Archive : VideoPreset::Share);
    // The size is applied even when none was given, with a default RecordSize in its place, so the
    // preset's own size does not decide here. It has to come after PresetSettings, whose result it
    // changes.
    ApplyRecordSize(settings, options.record_size.value_or(RecordSize{}));
    settings.live = true;
    return settings;
}

namespace {

// The video command as its words give it, with what was given outright.
struct VideoWords {
    // Its choice starts out filled with defaults, so the values alone cannot show what the user
    // typed; the two marks below record that.
    VideoCommand command;
    // Needed because naming the default still counts: a GIF file refuses "--preset share", yet
    // goes through when no preset is named.
    bool preset_given = false;
    // The same for --size-limit. --record-size needs no mark, as its field is optional and stays
    // empty until it is given.
    bool limit_given = false;
};

// The video command's own table for the same ParseWords. Limits and sizes go through the parsers
// of the host's options, so both commands take the same spellings.
const std::vector<OptionOf<VideoWords>>& VideoOptionTable() {
    static const std::vector<OptionOf<VideoWords>> table = {
        {"--preset", PresetNames(),
         [](VideoWords& w, std::string_view v) {
             const auto preset = PresetNamed(v);
             if (preset) w.command.choice.preset = *preset;
             // Set even for a name that is not a preset, which does no harm: the false returned
             // below ends the parse.
             w.preset_given = true;
             return preset.has_value();
         }},
        {"--from", WholeNumber(1, most_frames),
         [](VideoWords& w, std::string_view v) {
             const auto n = Decimal(v, 1, most_frames);
             if (n) w.command.from = *n;
             return n.has_value();
         }},
        {"--to", WholeNumber(1, most_frames),
         [](VideoWords& w, std::string_view v) {
             w.command.to = Decimal(v, 1, most_frames);
             return w.command.to.has_value();
         }},
        {"--size-limit", size_limit_takes,
         [](VideoWords& w, std::string_view v) {
             const auto bytes = ParseMegabytes(v);
             if (bytes) w.command.choice.size_limit = *bytes;
             w.limit_given = true;
             return bytes.has_value();
         }},
        {"--record-size", record_size_takes,
         [](VideoWords& w, std::string_view v) {
             w.command.choice.size = ParseRecordSize(v);
             return w.command.choice.size.has_value();
         }},
        {"--dir", "an existing folder",
         [](VideoWords& w, std::string_view v) {
             std::error_code error;
             w.command.dir = std::string(v);
             return !v.empty() && std::filesystem::is_directory(w.command.dir, error);
         }},
    };
    return table;
}

// Reads the words and then checks them against each other, which has to wait because the file, the
// preset and the limits may come in any order.
std::optional<std::string> ParseVideo(int argc, const char* const* argv, VideoWords& words) {
    VideoCommand& command = words.command;
    int positionals = 0;
    // Starts at 2, since argv[1] is the word "video" itself.
    if (auto refused = ParseWords<VideoWords>(
            VideoOptionTable(), 2, argc, argv, words,
            [&](std::string_view arg) -> std::optional<std::string> {
                // The position among the words that are not options decides the meaning: first the
                // run, then the file. Options may stand between them, so "RUN --from 5 FILE"
                // works.
                if (positionals == 0) {
                    command.run = std::string(arg);
                } else if (positionals == 1) {
                    command.file = std::string(arg);
                } else {
                    return Quoted(arg) +
                           ": video takes one recorded run and one video file (see video "
                           "--help)";
                }
                ++positionals;
                return std::nullopt;
            }))
        return refused;
    // Also catches a run given as an empty word, which was counted as the first positional but
    // names nothing.
    if (command.run.empty())
        return "video needs a recorded run: video RUN.replay [FILE] (see video --help)";
    VideoChoice& choice = command.choice;
    // With no file named there is no ending to check against the preset.
    if (!command.file.empty()) {
        const std::optional<RecordFormat> format = RecordFormatOf(command.file);
        if (!format) return Quoted(command.file) + ": the video is a .mp4, .mkv or .gif file";
        if (*format == RecordFormat::Gif) {
            // All three set things that a GIF does not have. They are refused rather than ignored,
            // and the marks keep plain defaults from setting this off.
            if (words.preset_given || choice.size || words.limit_given)
                return "a GIF keeps the picture's own size and takes no --preset, "
                       "--record-size or --size-limit";
            choice.gif = true;
            return std::nullopt;
        }
        // The preset decides the ending and the file must agree: "--preset archive" makes a .mkv,
        // so "out.mp4" is refused. This holds for the default preset too, and the message then
        // names a preset that the user did not type.
        const std::string_view wanted = VideoExtension(PresetCodec(choice.preset));
        if (RecordExtension(*format) != wanted)
            return "--preset " + std::string(PresetName(choice.preset)) + " makes a " +
                   std::string(wanted) + " file, not " + Quoted(command.file);
    }
    // The choice always holds some limit, so it is passed on only when it was typed. Otherwise the
    // default limit would get every preset but chat refused.
    if (auto refused = CheckClipSettings(
            choice.preset, choice.size,
            words.limit_given ? std::optional(choice.size_limit) : std::nullopt, "--preset"))
        return refused;
    // Equal numbers are allowed: "--from 5 --to 5" asks for a single refresh.
    if (command.to && *command.to < command.from)
        return "--to " + std::to_string(*command.to) + " is before --from " +
               std::to_string(command.from);
    return std::nullopt;
}

// The video command's help, with PROGRAM standing for the executable's name. Lines
// stay within 80 columns.
constexpr std::string_view video_help_text = R"(usage: PROGRAM video RUN [FILE] [options]
       mode13 video RUN [FILE] [options]   (runs the program that RUN names)

Makes a video of a recorded run (Ctrl+F8's PROGRAM-NNN.replay, --record-input's
file): exactly the pictures the run showed, a frame for every refresh, 70.086
frames a second. RUN - reads the run from standard input. FILE is a .mp4 or
.mkv as the preset makes, or a .gif (an animated GIF); without FILE the video
goes beside RUN, under its name with the video's ending. A run that does not
replay as it was recorded (another program, other files) makes no video.

  --preset P        where the video goes:
                    share    H.264 at 1440x1080 for any player (the default)
                    small    H.264, the picture twice its size, whole pixels
                             (640x400, text 720x400), shown at 4:3
                    chat     H.264 that fits --size-limit, at the largest
                             whole-pixel size its length allows (two passes)
                    site     H.264 at 2880x2160 to upload to a video site
                    av1      AV1 at 1440x1080, smaller, for newer players
                    archive  lossless FFV1 (.mkv) at the picture's own size
  --from N, --to M  only the refreshes from N to M (default: the whole run)
  --size-limit MB   chat's limit, in megabytes (default 10)
  --record-size S   another frame size: WxH (W and H even, at most 2880x2160
                    pixels) or native; not with chat
  --dir DIR         the folder of the program's files (noughts' pictures)

Exit status: 0 the video is made; 1 it could not be written; 2 a bad command
line or recording; 3 the run does not replay as it was recorded.
)";

}  // namespace

// Works as HelpText does, on the video command's text: each PROGRAM is replaced, and the search
// resumes behind the inserted name.
std::string VideoHelpText(const std::string& program) {
    std::string text(video_help_text);
    constexpr std::string_view placeholder = "PROGRAM";
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + program.size()))
        text.replace(at, placeholder.size(), program);
    return text;
}

// The counterpart of ParseOptions for a line whose second word is "video". Help is looked for
// first, from argv[2] on, so it is answered even when the run is missing or another word is wrong.
VideoParseResult ParseVideoCommand(const std::string& program, int argc, const char* const* argv) {
    VideoParseResult result;
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(VideoHelpText(program).c_str(), stdout);
            result.outcome = ParseResult::Outcome::Exit;
            return result;
        }
    }
    VideoWords words;
    if (auto error = ParseVideo(argc, argv, words)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error->c_str());
        result.outcome = ParseResult::Outcome::Exit;
        result.status = 2;
    }
    // The command is handed over after a refusal too, with whatever had been read by then, so only
    // the outcome tells whether it may be used.
    result.command = std::move(words.command);
    return result;
}

}  // namespace host
