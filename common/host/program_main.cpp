// The executable of one program: the host runner around its entry, with the picture
// files, zlib for run links, the videos made from runs (the video command, and the
// window's clips made in child processes) and, where the build has one, the window,
// which is loaded only when it opens.
#include "common/host/clips/child_clips.h"
#include "common/host/clips/video_command.h"
#include "common/host/files/standard_files.h"
#include "common/host/links/zlib_deflate.h"
#include "common/host/modules/modules.h"
#include "common/host/runner.h"
#include "common/host/travel/travel_client.h"
#include "common/host/travel/travel_service.h"

namespace MODE13_PROGRAM_NAMESPACE {
void Program();
}

int main(int argc, char** argv) {
    // The program's travel service is its own executable, started again.
    if (argc > 1 && argv[1] == host::travel::service_option)
        return host::travel::ServiceMain(argc, argv, MODE13_PROGRAM_NAME,
                                         MODE13_PROGRAM_NAMESPACE::Program);
    host::Platform platform;
    platform.files = &host::StandardPictureFiles();
    host::ChildClips clips;
    platform.clips = &clips;
    platform.make_video = host::MakeVideo;
    platform.links = &host::ZlibLinks();
    platform.travel = host::travel::StartTravelService;
#if MODE13_WITH_WINDOW
    platform.open_window = host::OpenWindowModule;
    platform.serve_window = true;
#endif
    return host::RunProgram(MODE13_PROGRAM_NAME, argc, argv, MODE13_PROGRAM_NAMESPACE::Program,
                            platform);
}
