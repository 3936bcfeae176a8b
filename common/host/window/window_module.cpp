// The entry of the window's module. SDL, X and the libraries they bring are loaded
// with it, by a run that opens a window, and never by a headless one.
#include "common/host/window/window_module.h"

#include <type_traits>

#include "common/host/window/window_host.h"

extern "C" host::Backend* mode13_open_window(const std::string& program,
                                             const host::Options& options, std::string& error) {
    return host::OpenWindow(program, options, error).release();
}

// The entry's type is the one the executables call it by.
static_assert(std::is_same_v<decltype(&mode13_open_window), host::OpenWindowEntry>);
