// Raw deflate streams (no zlib header or trailer), as the browser's
// CompressionStream('deflate-raw') writes and reads them.
#include "common/host/links/zlib_deflate.h"

#include <zlib.h>

#include <new>

namespace host {

namespace {

// Raw deflate: negative window bits.
constexpr int raw_window_bits = -15;
constexpr int memory_level = 9;

std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> bytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, raw_window_bits, memory_level,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // The bound holds the whole stream, so one call finishes it.
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::bad_alloc();
    return out;
}

LinkDeflate::Inflated Inflate(std::span<const std::uint8_t> data, std::size_t most,
                              std::vector<std::uint8_t>& out) {
    z_stream z{};
    if (inflateInit2(&z, raw_window_bits) != Z_OK) throw std::bad_alloc();
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    out.clear();
    constexpr std::size_t chunk = 64 * 1024;
    std::uint8_t buffer[chunk];
    LinkDeflate::Inflated outcome = LinkDeflate::Inflated::Damaged;
    for (;;) {
        z.next_out = buffer;
        z.avail_out = chunk;
        const int status = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = chunk - z.avail_out;
        if (out.size() + got > most) {
            outcome = LinkDeflate::Inflated::TooLarge;
            break;
        }
        out.insert(out.end(), buffer, buffer + got);
        if (status == Z_STREAM_END) {
            // Whatever follows the stream's last block is not the link's.
            if (z.avail_in == 0) outcome = LinkDeflate::Inflated::Whole;
            break;
        }
        if (status == Z_MEM_ERROR) {
            inflateEnd(&z);
            throw std::bad_alloc();
        }
        // The data ran out before the stream's end, or is not deflate.
        if (status != Z_OK) break;
    }
    inflateEnd(&z);
    return outcome;
}

}  // namespace

const LinkDeflate& ZlibDeflate() {
    static const LinkDeflate zlib{Deflate, Inflate};
    return zlib;
}

const RunLinks& ZlibLinks() {
    static const RunLinks links{[](std::string_view link) { return OpenLink(link, ZlibDeflate()); },
                                [](std::string_view site, const Script& script) {
                                    return MakeLink(site, script, ZlibDeflate());
                                }};
    return links;
}

}  // namespace host
