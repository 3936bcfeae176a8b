// The window backend as a module of its own, libmode13_window.so: the one entry the
// executables look up in it. No SDL here: the executables include this.
#pragma once

#include <string>

#include "common/host/backend.h"
#include "common/host/options.h"

namespace host {

inline constexpr const char* window_module_file = "libmode13_window.so";
inline constexpr const char* window_module_entry = "mode13_open_window";
// Opens the window for `program`, or returns null with `error` saying why; the caller
// owns the window.
using OpenWindowEntry = Backend* (*)(const std::string& program, const Options& options,
                                     std::string& error);

}  // namespace host
