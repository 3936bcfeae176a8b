// The host runner.
#include "common/host/runner.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/host/headless.h"
#include "common/host/host_folder.h"
#include "common/host/input_script.h"
#include "common/host/outputs.h"
#include "common/host/time_of_day.h"
#include "common/pc/pc.h"

namespace host {

namespace {

std::uint32_t LocalTimeOfDayCs() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) *
                                      100);
}

// A setting from the command line or the script; the two may not disagree. An error
// message names both values.
template <typename T, typename Text>
std::optional<std::string> Merge(std::optional<T>& option, const std::optional<T>& scripted,
                                 const char* name, const char* in_script, Text text) {
    if (option && scripted && *option != *scripted)
        return std::string(name) + " " + text(*option) + " contradicts the script's " + in_script +
               " " + text(*scripted);
    if (!option) option = scripted;
    return std::nullopt;
}

std::string Number(std::uint64_t n) {
    return std::to_string(n);
}

std::string Speed(DiskSpeed speed) {
    return speed == DiskSpeed::Period ? "period" : "instant";
}

// The script's settings into the options; an error message when they disagree.
std::optional<std::string> TakeSettings(Options& options, const Script& script,
                                        const std::string& program) {
    if (script.program && *script.program != program)
        return options.input + " is a run of " + *script.program + ", not of " + program;
    const ScriptSettings& s = script.settings;
    std::optional<DiskSpeed> speed;
    if (s.disk_time) speed = *s.disk_time ? DiskSpeed::Period : DiskSpeed::Instant;
    if (auto e = Merge(options.time_of_day_cs, s.time_of_day_cs, "--time", "time",
                       [](std::uint32_t cs) { return TimeOfDayText(cs); }))
        return e;
    if (auto e = Merge(options.disk_speed, speed, "--disk-speed", "disk-speed", Speed)) return e;
    if (auto e = Merge(options.heap, s.heap, "--heap", "heap", Number)) return e;
    if (auto e = Merge(options.dos_memory, s.dos_memory, "--dos-memory", "dos-memory", Number))
        return e;
    // A --frames of the command line may end a replay sooner than its recording did.
    if (!options.frames) options.frames = s.frames;
    return std::nullopt;
}

}  // namespace

int RunProgram(const std::string& name, int argc, const char* const* argv, ProgramEntry program,
               const Platform& platform) {
    ParseResult parsed = ParseOptions(name, argc, argv);
    if (parsed.outcome == ParseResult::Outcome::Exit) return parsed.status;
    Options& options = parsed.options;

    Script script;
    if (!options.input.empty()) {
        std::ifstream in(options.input, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            std::cerr << name << ": cannot read " << options.input << "\n";
            return 2;
        }
        script = ParseScript(text.str());
        if (!script.errors.empty()) {
            const ScriptError& e = script.errors.front();
            std::cerr << name << ": " << options.input << ":" << e.line << ": " << e.message
                      << "\n";
            return 2;
        }
        if (auto error = TakeSettings(options, script, name)) {
            std::cerr << name << ": " << *error << "\n";
            return 2;
        }
    }

    pc::PcConfig config;
    config.time_of_day_cs = options.time_of_day_cs.value_or(LocalTimeOfDayCs());
    if (options.heap) config.heap_bytes = *options.heap;
    if (options.dos_memory) config.dos_memory_bytes = *options.dos_memory;
    config.disk_time = options.disk_speed.value_or(DiskSpeed::Period) == DiskSpeed::Period;

    Outputs outputs(name, options, platform.files);
    if (auto error = outputs.Start()) {
        std::cerr << name << ": " << *error << "\n";
        return 2;
    }

    std::unique_ptr<Backend> backend;
    if (options.headless) {
        backend = std::make_unique<HeadlessBackend>();
    } else {
        std::string error = "this build has no window";
        if (platform.open_window != nullptr) backend = platform.open_window(name, options, error);
        if (!backend) {
            std::cerr << name << ": " << error << "; to run without a window, use --headless\n";
            return 1;
        }
        // A user's screenshot takes the latest picture.
        outputs.KeepLatest();
    }

    RunLog log;
    log.settings = {name,
                    config.time_of_day_cs,
                    config.disk_time,
                    config.heap_bytes,
                    config.dos_memory_bytes,
                    options.frames};
    // A window can save the run so far at any moment.
    log.record = !options.record_input.empty() || backend->RealTime();
    if (script.Replay()) log.replay = &script;

    pc::Pc machine(config);
    HostFolder folder(options.dir);
    Session session(options, machine, *backend, outputs, log);
    session.AttachFiles(folder);
    session.AddScript(script.events);

    int status = session.Run(program);
    std::fflush(stdout);
    backend.reset();
    if (!options.record_input.empty()) {
        if (auto error = session.WriteRecording(options.record_input)) {
            std::cerr << name << ": " << *error << "\n";
            if (status == 0) status = 1;
        }
    }
    if (auto error = outputs.Finish()) {
        std::cerr << name << ": " << *error << "\n";
        if (status == 0) status = 1;
    }
    return status;
}

}  // namespace host
