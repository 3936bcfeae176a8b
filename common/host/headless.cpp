// The headless host.
#include "common/host/headless.h"

#include <cstdio>

namespace host {

void HeadlessHost::Refresh(std::uint64_t refresh, const pc::Pc& pc) {
    outputs_.Refresh(refresh, pc);
    if (frames_ && refresh >= *frames_) {
        std::fprintf(stderr, "stopped after refresh %llu\n",
                     static_cast<unsigned long long>(refresh));
        throw pc::ProgramEnd{0};
    }
}

void HeadlessHost::StandardOutput(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void HeadlessHost::StandardError(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

}  // namespace host
