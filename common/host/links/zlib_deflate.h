// Run links on the desktop, by zlib.
#pragma once

#include "common/host/links/link_codec.h"

namespace host {

// The deflate step alone.
const LinkDeflate& ZlibDeflate();
// The links, made and opened with it.
const RunLinks& ZlibLinks();

}  // namespace host
