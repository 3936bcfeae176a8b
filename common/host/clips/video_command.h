// `PROGRAM video RUN [FILE] [options]`: a video of a recorded run, made by replaying it
// headless, exactly the pictures it showed, and checking it as it goes: a run that does
// not replay as it was recorded makes no video. A preset that fits a size (chat) makes
// its passes each in a process of its own, forked before the program first runs, so
// that every pass starts the program afresh.
#pragma once

#include <string>

#include "common/host/runner.h"

namespace host {

// The video command's exit status: 0 when the video is made, 1 when it cannot be
// written, 2 for a bad command line or recording, 3 for a run that diverged, 128 + N
// when signal N stopped it.
int MakeVideo(const std::string& name, int argc, const char* const* argv, ProgramEntry program,
              const Platform& platform);

}  // namespace host
