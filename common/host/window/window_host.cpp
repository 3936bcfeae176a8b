// The window host (not built yet: headless only).
#include "common/host/window/window_host.h"

#include <iostream>

namespace host {

int RunInWindow(const std::string& name, const Options&, pc::Pc&, PictureOutputs&, ProgramEntry) {
    std::cerr << name << ": the window is not available in this build; run it with --headless\n";
    return 1;
}

}  // namespace host
