// The headless backend's messages go to standard error.
#include "common/host/headless.h"

#include <cstdio>

namespace host {

void HeadlessBackend::Say(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace host
