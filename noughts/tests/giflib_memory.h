// giflib's decoder over bytes in memory, for comparing our loader with it.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace giflib_memory {

struct Cursor {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};

inline int Read(GifFileType* gif, GifByteType* to, int count) {
    auto* c = static_cast<Cursor*>(gif->UserData);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(count), c->bytes->size() - c->at);
    std::copy_n(c->bytes->data() + c->at, n, to);
    c->at += n;
    return static_cast<int>(n);
}

// A decoder reading `cursor`'s bytes, or nullptr when giflib cannot open them.
inline GifFileType* Open(Cursor& cursor) {
    int error = 0;
    return DGifOpen(&cursor, Read, &error);
}

}  // namespace giflib_memory
