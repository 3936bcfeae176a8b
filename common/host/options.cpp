// The host command line, parsed with CLI11.
#include "common/host/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>

namespace host {

std::string_view Version() {
    return MODE13_VERSION;
}

ParseResult ParseOptions(const std::string& program, int argc, const char* const* argv) {
    ParseResult result;
    Options& o = result.options;
    CLI::App app{program + " - runs on the mode13 PC, in a window or headless", program};
    app.set_version_flag("--version", program + " (mode13) " + std::string(Version()));
    std::string time_text;
    std::uint64_t frames = 0;
    std::uint32_t heap = 0, dos_memory = 0;
    std::map<std::string, DiskSpeed> speeds{{"period", DiskSpeed::Period},
                                            {"instant", DiskSpeed::Instant}};
    std::map<std::string, MouseMode> mouse_modes{{"seamless", MouseMode::Seamless},
                                                 {"capture", MouseMode::Capture}};

    app.add_flag("--headless", o.headless, "no window; virtual time, as fast as the host computes");
    auto* frames_opt = app.add_option("--frames", frames, "end the run after refresh N")
                           ->check(CLI::PositiveNumber);
    app.add_option("--input", o.input, "scripted input")->check(CLI::ExistingFile);
    auto* time_opt = app.add_option("--time", time_text, "time of day at power-on, HH:MM:SS[.cc]");
    app.add_option("--dir", o.dir, "the host folder that is the DOS current directory")
        ->check(CLI::ExistingDirectory);
    app.add_option("--dump-frames", o.dump_frames, "every refresh's picture as DIR/NNNNNN.png");
    app.add_option("--screenshot", o.screenshot,
                   "the last refresh's picture at the end of the run");
    app.add_option("--record", o.record, "an animated GIF of the run");
    app.add_option("--record-input", o.record_input,
                   "the run as a script that replays it (--input FILE replays it)");
    auto* heap_opt = app.add_option("--heap", heap, "free run-time heap, in bytes");
    auto* dos_opt = app.add_option("--dos-memory", dos_memory, "free DOS memory, in bytes")
                        ->check(CLI::Range(0u, 655360u));
    DiskSpeed disk_speed = DiskSpeed::Period;
    auto* disk_opt =
        app.add_option("--disk-speed", disk_speed, "whether DOS file calls take disk time")
            ->transform(CLI::CheckedTransformer(speeds, CLI::ignore_case));
    app.add_option("--scale", o.scale, "window size as a multiple of 320x240")
        ->check(CLI::Range(1, 16));
    app.add_flag("--fullscreen", o.fullscreen, "full screen");
    app.add_option("--mouse", o.mouse,
                   "seamless: the pointer follows the cursor over the picture (default); "
                   "capture: relative motion, the cursor held in the window")
        ->transform(CLI::CheckedTransformer(mouse_modes, CLI::ignore_case));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        std::cout << app.help();
        result.outcome = ParseResult::Outcome::Exit;
        return result;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << "\n";
        result.outcome = ParseResult::Outcome::Exit;
        return result;
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        for (char& c : what)
            if (c == '\n') c = ' ';
        std::cerr << program << ": " << what << " (see --help)\n";
        result.outcome = ParseResult::Outcome::Exit;
        result.status = 2;
        return result;
    }
    auto fail = [&](const std::string& message) {
        std::cerr << program << ": " << message << "\n";
        result.outcome = ParseResult::Outcome::Exit;
        result.status = 2;
        return result;
    };
    if (*frames_opt) o.frames = frames;
    if (*time_opt) {
        o.time_of_day_cs = ParseTimeOfDay(time_text);
        if (!o.time_of_day_cs)
            return fail("--time: '" + time_text + "' is not a time of day HH:MM:SS[.cc]");
    }
    if (*heap_opt) o.heap = heap;
    if (*disk_opt) o.disk_speed = disk_speed;
    if (*dos_opt) o.dos_memory = dos_memory;
    if (!o.record.empty() && std::filesystem::path(o.record).extension() != ".gif")
        return fail("--record: '" + o.record + "' must name a .gif file");
    return result;
}

}  // namespace host
