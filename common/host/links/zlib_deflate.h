// The deflate step of run links on the desktop, by zlib.
#pragma once

#include "common/host/run_link.h"

namespace host {

const LinkDeflate& ZlibDeflate();

}  // namespace host
