// The host runner.
#include "common/host/runner.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <new>
#include <sstream>
#include <thread>

#include "common/host/backend_bridge.h"
#include "common/host/headless.h"
#include "common/host/host_folder.h"
#include "common/host/input_script.h"
#include "common/host/output_file.h"
#include "common/host/outputs.h"
#include "common/host/printable.h"
#include "common/host/run_input.h"
#include "common/host/signals.h"
#include "common/host/time_of_day.h"
#include "common/pc/pc.h"

namespace host {

namespace {

// The run-time library's error for a heap that cannot hold a block.
constexpr int runtime_error_heap = 203;

// One line on standard error, in one write, with whatever came from outside made
// printable. Not through the iostreams, whose start-up (the locale's) would cost each
// run more than a short run of the program itself.
void Tell(const std::string& line) {
    std::fputs((Printable(line) + "\n").c_str(), stderr);
}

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

std::string DiskSpeedText(DiskSpeed speed) {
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
    if (auto e = Merge(options.disk_speed, speed, "--disk-speed", "disk-speed", DiskSpeedText))
        return e;
    if (auto e = Merge(options.heap, s.heap, "--heap", "heap", Number)) return e;
    if (auto e = Merge(options.dos_memory, s.dos_memory, "--dos-memory", "dos-memory", Number))
        return e;
    // A --frames of the command line may end a replay sooner than its recording did.
    if (!options.frames) options.frames = s.frames;
    return std::nullopt;
}

}  // namespace

namespace {

int SpeedQuarters(Speed speed) {
    switch (speed) {
        case Speed::Quarter:
            return 1;
        case Speed::Half:
            return 2;
        case Speed::Normal:
            return speed_normal;
        case Speed::Double:
            return 8;
        case Speed::Quadruple:
            return 16;
        case Speed::Unlimited:
            return speed_unlimited;
    }
    return speed_normal;
}

bool EndsTheRun(const Script& script) {
    if (script.Replay()) return true;
    for (const pc::InputEvent& e : script.events)
        if (e.kind == pc::InputKind::Quit) return true;
    return false;
}

}  // namespace

std::optional<int> ReadInput(const std::string& name, Options& options, Script& script,
                             const RunLinks* links) {
    if (options.input.empty()) return std::nullopt;
    RunInput input = ReadRunInput(options.input, name, links);
    if (input.error) {
        // A read that a signal broke off is no fault of the file's.
        if (StopSignal() == 0) Tell(name + ": " + *input.error);
        return 2;
    }
    script = std::move(input.script);
    if (auto error = TakeSettings(options, script, name)) {
        Tell(name + ": " + *error);
        return 2;
    }
    return std::nullopt;
}

namespace {

// Every output's place is checked before anything runs; an exit status when one
// cannot be made.
std::optional<int> CheckOutputPlaces(const std::string& name, const Options& options,
                                     const RunLinks* links) {
    const std::pair<const char*, const std::string*> outputs_named[] = {
        {"--screenshot", &options.screenshot},
        {"--record", &options.record},
        {"--record-input", &options.record_input},
    };
    if (IsLinkPath(options.record_input) && links == nullptr) {
        Tell(name + ": --record-input: this build writes no run links");
        return 2;
    }
    // A file may go in the folder that --dump-frames makes, where that can be made.
    const bool dump_folder_made =
        !options.dump_frames.empty() && !std::filesystem::is_directory(options.dump_frames);
    if (dump_folder_made) {
        if (auto error = CheckOutputPath(options.dump_frames)) {
            Tell(name + ": --dump-frames: " + *error);
            return 2;
        }
    }
    const std::optional<std::string> dump_folder =
        dump_folder_made ? OutputPlace(options.dump_frames) : std::nullopt;
    for (const auto& [option, path] : outputs_named) {
        if (path->empty()) continue;
        const std::optional<std::string> place = OutputPlace(*path);
        if (dump_folder && place &&
            std::filesystem::path(*place).parent_path() == std::filesystem::path(*dump_folder))
            continue;
        if (auto error = CheckOutputPath(*path)) {
            Tell(name + ": " + option + ": " + *error);
            return 2;
        }
    }
    return std::nullopt;
}

// No two outputs may be one file, nor may a file be written where the frame dump
// writes its folder or a picture of it: one would replace the other.
std::optional<int> CheckOutputsApart(const std::string& name, const Options& options) {
    struct Named {
        const char* option;
        const std::string* path;
        std::optional<std::string> place;
    };
    std::vector<Named> files;
    for (const auto& [option, path] :
         {std::pair{"--record", &options.record}, std::pair{"--screenshot", &options.screenshot},
          std::pair{"--record-input", &options.record_input}})
        if (!path->empty()) files.push_back({option, path, OutputPlace(*path)});
    for (std::size_t a = 0; a < files.size(); ++a) {
        for (std::size_t b = a + 1; b < files.size(); ++b) {
            if (!files[a].place || files[a].place != files[b].place) continue;
            Tell(name + ": " + files[a].option + " and " + files[b].option +
                 " name one file: " + *files[b].path);
            return 2;
        }
    }
    if (options.dump_frames.empty()) return std::nullopt;
    const std::optional<std::string> folder = OutputPlace(options.dump_frames);
    for (const Named& f : files) {
        if (!f.place || !folder) continue;
        const std::filesystem::path place(*f.place);
        if (*f.place == *folder) {
            Tell(name + ": " + f.option + " " + *f.path + " is the folder of --dump-frames");
            return 2;
        }
        if (place.parent_path() == *folder && IsFrameDumpName(place.filename().string())) {
            Tell(name + ": " + f.option + " " + *f.path +
                 " is the name of a picture that --dump-frames writes");
            return 2;
        }
    }
    return std::nullopt;
}

// What a headless run leaves out, and that it runs until the program ends.
void NoteHeadless(const std::string& name, const Options& options, const Script& script) {
    for (const auto& [given, option] :
         {std::pair{options.scale != 0, "--scale"}, std::pair{options.fullscreen, "--fullscreen"},
          std::pair{options.mouse != MouseMode::Seamless, "--mouse"},
          std::pair{options.speed != Speed::Normal, "--speed"},
          std::pair{options.record_preset.has_value(), "--record-preset"},
          std::pair{options.size_limit.has_value(), "--size-limit"}})
        if (given) Tell(name + ": " + option + " has no effect with --headless");
    if (!options.frames && !EndsTheRun(script))
        Tell(name + ": runs until the program ends (--frames N or a script's quit ends it sooner)");
}

pc::PcConfig MachineOf(const Options& options) {
    pc::PcConfig config;
    config.time_of_day_cs = options.time_of_day_cs.value_or(LocalTimeOfDayCs());
    if (options.heap) config.heap_bytes = *options.heap;
    if (options.dos_memory) config.dos_memory_bytes = *options.dos_memory;
    config.disk_time = options.disk_speed.value_or(DiskSpeed::Period) == DiskSpeed::Period;
    return config;
}

// The backend the options ask for; nothing with the exit status set when it cannot be
// opened.
std::unique_ptr<Backend> OpenBackend(const std::string& name, const Options& options,
                                     const Platform& platform, int& status) {
    if (options.headless) return std::make_unique<HeadlessBackend>();
    std::string error = "this build has no window";
    std::unique_ptr<Backend> backend;
    if (platform.open_window != nullptr) backend = platform.open_window(name, options, error);
    if (!backend) {
        // A signal while the window was opening may be what stopped it.
        if (const int signal = StopSignal()) {
            status = 128 + signal;
        } else {
            Tell(name + ": " + error + "; to run without a window, use --headless");
            status = 1;
        }
    }
    return backend;
}

// Writes what the run leaves behind once it has ended; the exit status, with any
// failure to write.
int Finish(const std::string& name, const Options& options, const Session& session,
           Outputs& outputs, const RunLinks* links, int status) {
    if (status == runtime_error_heap) Tell(name + ": run-time error 203: out of heap memory");
    // A signal after the program's end (a pipe that broke under its last text, a Ctrl+C
    // while the files are finished) ends the run as one before it would.
    if (const int signal = StopSignal(); status == 0 && signal != 0) status = 128 + signal;
    if (!options.record_input.empty()) {
        if (auto error = session.WriteRecording(options.record_input, links)) {
            Tell(name + ": " + *error);
            if (status == 0) status = 1;
        }
    }
    if (auto error = outputs.Finish()) {
        Tell(name + ": " + *error);
        if (status == 0) status = 1;
    }
    // The video command says what it made in its own words.
    if (const std::optional<std::string>& recorded = outputs.Recorded(); recorded && !options.quiet)
        Tell(name + ": recorded " + *recorded);
    return status;
}

int RunAndFinish(const std::string& name, const Options& options, const pc::PcConfig& config,
                 Script& script, ProgramEntry program, const Platform& platform, Outputs& outputs,
                 Backend& backend, const VideoRun* video, const std::function<void()>& done);

int Run(const std::string& name, int argc, const char* const* argv, ProgramEntry program,
        const Platform& platform) {
    // Before any output is opened, so that no signal can end the process with one
    // half made.
    CatchStopSignals();
    if (argc > 1 && std::string_view(argv[1]) == "video") {
        if (platform.make_video == nullptr) {
            Tell(name + ": this build makes no videos");
            return 2;
        }
        return platform.make_video(name, argc, argv, program, platform);
    }
    ParseResult parsed = ParseOptions(name, argc, argv);
    if (parsed.outcome == ParseResult::Outcome::Exit) return parsed.status;
    return RunWithOptions(name, std::move(parsed.options), program, platform);
}

}  // namespace

int RunWithOptions(const std::string& name, Options options, ProgramEntry program,
                   const Platform& platform, const VideoRun* video, const Script* read) {
    // A signal during the start (reading a script from a pipe, opening a window or a
    // recording takes a while) ends the run before the program begins, with that
    // signal's status whatever it interrupted, and every output left as it was.
    const auto failed = [](int status) {
        const int signal = StopSignal();
        return signal != 0 ? 128 + signal : status;
    };
    Script script;
    if (read != nullptr) {
        script = *read;
    } else if (auto status = ReadInput(name, options, script, platform.links)) {
        return failed(*status);
    }
    if (options.seek && options.frames && *options.seek > *options.frames) {
        Tell(name + ": --seek " + std::to_string(*options.seek) +
             " is after the run's end at refresh " + std::to_string(*options.frames));
        return failed(2);
    }
    if (auto status = CheckOutputsApart(name, options)) return failed(*status);
    if (auto status = CheckOutputPlaces(name, options, platform.links)) return failed(*status);
    Outputs outputs(name, options, platform.files);
    if (video != nullptr) outputs.MakeVideo(*video);
    if (auto error = outputs.Check()) {
        Tell(name + ": " + *error);
        return failed(2);
    }
    if (options.headless && !options.quiet) NoteHeadless(name, options, script);
    const pc::PcConfig config = MachineOf(options);

    // Nothing is made before the last thing that can fail to start, the window.
    int status_if_not = 0;
    std::unique_ptr<Backend> backend = OpenBackend(name, options, platform, status_if_not);
    if (!backend) return failed(status_if_not);
    if (const int signal = StopSignal()) return 128 + signal;
    if (auto error = outputs.Start()) {
        if (StopSignal() == 0) Tell(name + ": " + *error);
        return failed(2);
    }
    // A user's screenshot takes the latest picture.
    if (!options.headless) outputs.KeepLatest();
    if (const int signal = StopSignal()) return 128 + signal;

    // The run itself, on the thread that runs the program; `done` lets the backend go
    // once the program has ended, before the files are finished.
    const auto run = [&](Backend& used, const auto& done) {
        return RunAndFinish(name, options, config, script, program, platform, outputs, used, video,
                            done);
    };
    if (!options.headless && platform.serve_window) {
        BackendBridge bridge(*backend);
        int status = 0;
        std::thread run_thread([&] {
            try {
                status = run(bridge, [&] { bridge.Finished(); });
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr, "%s: out of memory\n", name.c_str());
                status = 1;
                bridge.Finished();
            }
        });
        bridge.Serve();
        // The window goes as soon as the program has ended; the files are finished after.
        backend.reset();
        run_thread.join();
        return status;
    }
    return run(*backend, [&] { backend.reset(); });
}

namespace {

int RunAndFinish(const std::string& name, const Options& options, const pc::PcConfig& config,
                 Script& script, ProgramEntry program, const Platform& platform, Outputs& outputs,
                 Backend& backend, const VideoRun* video, const std::function<void()>& done) {
    RunLog log;
    log.settings = {name,
                    config.time_of_day_cs,
                    config.disk_time,
                    config.heap_bytes,
                    config.dos_memory_bytes,
                    options.frames};
    // A backend with a real clock can save the run so far at any moment.
    log.record = !options.record_input.empty() || backend.RealTime();
    if (script.Replay()) log.replay = &script;

    // The events go to the run, held once; the replay's checks keep the rest.
    std::vector<pc::InputEvent> events = std::move(script.events);
    script.events = {};
    pc::Pc machine(config);
    HostFolder folder(options.dir);
    Session session(options, machine, backend, outputs, log);
    session.AttachFiles(folder);
    session.AllowTravel(platform.travel, config, options.dir);
    if (options.seek) session.SeekTo(*options.seek);
    if (!options.headless) session.AttachClips(platform.clips);
    session.AddScript(std::move(events));
    if (!options.headless) session.SetSpeed(SpeedQuarters(options.speed));

    int status = session.Run(program);
    std::fflush(stdout);
    done();
    // A video of a run that did not replay as recorded, or that was stopped, would not
    // be the run's: it is not kept.
    if (video != nullptr && (status == exit_replay_diverged || status >= 128))
        outputs.AbandonRecording();
    status = Finish(name, options, session, outputs, platform.links, status);
    // The clips' videos are finished last, with the window already gone.
    if (!options.headless && platform.clips != nullptr && !platform.clips->FinishAll(name) &&
        status == 0)
        status = 1;
    return status;
}

}  // namespace

int RunProgram(const std::string& name, int argc, const char* const* argv, ProgramEntry program,
               const Platform& platform) {
    try {
        return Run(name, argc, argv, program, platform);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", name.c_str());
        return 1;
    }
}

}  // namespace host
