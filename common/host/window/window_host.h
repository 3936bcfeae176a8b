// The window backend: an SDL2 window, the only part of the project that sees SDL.
#pragma once

#include <memory>
#include <string>

#include "common/host/backend.h"
#include "common/host/options.h"

namespace host {

// Opens the window for `program`, or returns nothing with `error` saying why.
std::unique_ptr<Backend> OpenWindow(const std::string& program, const Options& options,
                                    std::string& error);

}  // namespace host
