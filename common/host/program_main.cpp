// The executable of one program: the host runner around its entry, with the picture
// files, the videos made from runs (the video command, and the window's clips made in
// child processes) and, where the build has one, the window, which is loaded only when
// it opens.
#include "common/host/clips/child_clips.h"
#include "common/host/clips/video_command.h"
#include "common/host/files/standard_files.h"
#include "common/host/modules/modules.h"
#include "common/host/runner.h"

namespace MODE13_PROGRAM_NAMESPACE {
void Program();
}

int main(int argc, char** argv) {
    host::Platform platform;
    platform.files = &host::StandardPictureFiles();
    host::ChildClips clips;
    platform.clips = &clips;
    platform.make_video = host::MakeVideo;
#if MODE13_WITH_WINDOW
    platform.open_window = host::OpenWindowModule;
#endif
    return host::RunProgram(MODE13_PROGRAM_NAME, argc, argv, MODE13_PROGRAM_NAMESPACE::Program,
                            platform);
}
