// The window host: SDL2, the PC's clock on the host's monotonic clock.
#pragma once

#include <string>

#include "common/host/options.h"
#include "common/host/outputs.h"
#include "common/host/runner.h"
#include "common/pc/pc.h"

namespace host {

// Runs the program in a window until it ends or the window is closed; the exit status.
int RunInWindow(const std::string& name, const Options& options, pc::Pc& pc,
                PictureOutputs& outputs, ProgramEntry program);

}  // namespace host
