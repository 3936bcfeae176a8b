// The executable of one program: the host runner around its entry, with the picture
// files, zlib for run links and, where the build has one, the window.
#include "common/host/files/standard_files.h"
#include "common/host/links/zlib_deflate.h"
#include "common/host/runner.h"
#if MODE13_WITH_WINDOW
#include "common/host/window/window_host.h"
#endif

namespace MODE13_PROGRAM_NAMESPACE {
void Program();
}

int main(int argc, char** argv) {
    host::Platform platform;
    platform.files = &host::StandardPictureFiles();
    platform.links = &host::ZlibDeflate();
#if MODE13_WITH_WINDOW
    platform.open_window = host::OpenWindow;
#endif
    return host::RunProgram(MODE13_PROGRAM_NAME, argc, argv, MODE13_PROGRAM_NAMESPACE::Program,
                            platform);
}
