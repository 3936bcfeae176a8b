// Runs one program of this PC from the host command line: the options, the scripted
// input, the PC, a backend (the window or headless), the outputs and the exit status.
#pragma once

#include <memory>
#include <string>

#include "common/host/backend.h"
#include "common/host/clips.h"
#include "common/host/input_script.h"
#include "common/host/options.h"
#include "common/host/outputs.h"
#include "common/host/picture_files.h"
#include "common/host/run_link.h"
#include "common/host/session.h"
#include "common/host/travel/travel_source.h"

namespace host {

// What an executable links in beside the core.
struct Platform {
    // Where pictures and recordings are written; null where there are no encoders.
    PictureFiles* files = nullptr;
    // Opens the window, or returns nothing with `error` saying why; null in a build
    // without a window.
    std::unique_ptr<Backend> (*open_window)(const std::string& program, const Options& options,
                                            std::string& error) = nullptr;
    // What makes the videos of the window's clips; null where there is none.
    ClipMaker* clips = nullptr;
    // The video command, `PROGRAM video ...`; null where there is none.
    int (*make_video)(const std::string& name, int argc, const char* const* argv,
                      ProgramEntry program, const struct Platform& platform) = nullptr;
    // Run links; null where the platform's own do not come through the core (the page).
    const RunLinks* links = nullptr;
    // The window must be driven from the thread that opened it: it is served from
    // there while the run goes on a thread of its own.
    bool serve_window = false;
    // Starts what makes the run's past refreshes again when travel is first used;
    // null where a run cannot go back.
    travel::TravelStarter travel = nullptr;
};

int RunProgram(const std::string& name, int argc, const char* const* argv, ProgramEntry program,
               const Platform& platform);

// The script of --input (a script, a recording or a run link), read and parsed, its
// settings taken into the options; an exit status when the run cannot start, its
// reason said in one line.
std::optional<int> ReadInput(const std::string& name, Options& options, Script& script,
                             const RunLinks* links);

// A run of options already parsed: its exit status. The video command's run gives the
// video its --record file is (`video`) and the script ReadInput read into the options
// (`script`).
int RunWithOptions(const std::string& name, Options options, ProgramEntry program,
                   const Platform& platform, const VideoRun* video = nullptr,
                   const Script* script = nullptr);

}  // namespace host
