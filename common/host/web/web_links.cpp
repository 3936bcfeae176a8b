// What the page calls for its run links. The deflate step and base64url are the
// page's own (links.js, with the browser's compression streams); the packed form is
// the module's, the same code as the desktop programs'. A packed run opens as any
// input does: the page writes it to a file and names it with --input.
#include <emscripten.h>

#include <cstdio>

#include "common/host/run_input.h"

extern "C" {

// Packs the run in the file `input` (a run the page saved) into the file `packed`:
// 0, or 2 with the reason on standard error.
EMSCRIPTEN_KEEPALIVE int mode13_pack_run(const char* input, const char* packed) {
    if (auto error = host::PackRunFile(input, packed)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 2;
    }
    return 0;
}
}
