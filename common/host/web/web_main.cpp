// The web page's module of one program: the host runner around its entry, with the
// page as its backend and no picture files (the page has the browser's encoder).
#include "common/host/runner.h"
#include "common/host/web/web_host.h"

namespace MODE13_PROGRAM_NAMESPACE {
void Program();
}

int main(int argc, char** argv) {
    host::Platform platform;
    platform.open_window = host::OpenWebPage;
    const int status = host::RunProgram(MODE13_PROGRAM_NAME, argc, argv,
                                        MODE13_PROGRAM_NAMESPACE::Program, platform);
    host::WebPageEnded(status);
    return status;
}
