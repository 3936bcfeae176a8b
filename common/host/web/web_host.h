// The web page backend: the PC on the browser's clock, its pictures on a canvas, the
// page's keyboard, mouse and touch as the PC's input. The only part of the project
// that sees the browser; it is built with emscripten and runs on the page's one thread.
#pragma once

#include <memory>
#include <string>

#include "common/host/backend.h"
#include "common/host/options.h"

namespace host {

// Opens the page's backend for `program`. The page's own settings (virtual time,
// the refreshes whose pictures it keeps) come from the page itself.
std::unique_ptr<Backend> OpenWebPage(const std::string& program, const Options& options,
                                     std::string& error);

// Tells the page that the run ended with this exit status.
void WebPageEnded(int status);

}  // namespace host
