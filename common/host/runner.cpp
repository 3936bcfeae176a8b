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

}  // namespace

int RunProgram(const std::string& name, int argc, const char* const* argv, ProgramEntry program,
               const Platform& platform) {
    ParseResult parsed = ParseOptions(name, argc, argv);
    if (parsed.outcome == ParseResult::Outcome::Exit) return parsed.status;
    const Options& options = parsed.options;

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
    }

    pc::PcConfig config;
    config.time_of_day_cs = options.time_of_day_cs.value_or(LocalTimeOfDayCs());
    if (options.heap) config.heap_bytes = *options.heap;
    if (options.dos_memory) config.dos_memory_bytes = *options.dos_memory;
    config.disk_time = options.disk_speed == DiskSpeed::Period;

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

    pc::Pc machine(config);
    HostFolder folder(options.dir);
    machine.AttachFiles(&folder);
    for (const pc::InputEvent& e : script.events) machine.Post(e);

    Session session(options, machine, *backend, outputs);
    int status = session.Run(program);
    std::fflush(stdout);
    backend.reset();
    if (auto error = outputs.Finish()) {
        std::cerr << name << ": " << *error << "\n";
        if (status == 0) status = 1;
    }
    return status;
}

}  // namespace host
