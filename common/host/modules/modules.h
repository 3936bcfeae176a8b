// The parts of the host that bring many shared libraries of their own (the window:
// SDL, X and what they pull in; the video recorder: FFmpeg and its codecs) are modules,
// loaded only by a run that needs them. A module is looked for in the folder of the
// running executable and nowhere else, so that no other folder (a build tree, a
// folder another user can write to) can put its code into the program.
#pragma once

#include <memory>
#include <string>

#include "common/host/backend.h"
#include "common/host/options.h"

namespace host {

// The entry `entry` of the module `file` beside the executable, loaded on first use
// and kept loaded; nothing, with `error` saying why, when it is missing or cannot be
// loaded.
void* ModuleEntry(const std::string& file, const char* entry, std::string& error);

// The window, from its module: what the executables of a build with a window open.
std::unique_ptr<Backend> OpenWindowModule(const std::string& program, const Options& options,
                                          std::string& error);

}  // namespace host
