// The web page's module of one program: the host runner around its entry, with the
// page as its backend and no picture files (the page has the browser's encoder).
#include "common/host/runner.h"
#include "common/host/web/web_host.h"
#include "common/host/web/web_travel.h"

namespace MODE13_PROGRAM_NAMESPACE {
void Program();
}

int main(int argc, char** argv) {
    // A travel worker makes the live run's past again: no page, no command line.
    if (host::WebTravelCopy()) return host::RunTravelCopy(MODE13_PROGRAM_NAMESPACE::Program);
    host::Platform platform;
    platform.open_window = host::OpenWebPage;
    platform.travel = host::StartWebTravel;
    const int status = host::RunProgram(MODE13_PROGRAM_NAME, argc, argv,
                                        MODE13_PROGRAM_NAMESPACE::Program, platform);
    host::WebPageEnded(status);
    return status;
}
