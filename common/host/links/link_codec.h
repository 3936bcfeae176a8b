// Run links on the desktop: the link around a packed run, with the deflate step
// given, so that any deflate serves (zlib's, for the programs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/run_link.h"

namespace host {

struct LinkDeflate {
    enum class Inflated : std::uint8_t { Whole, Damaged, TooLarge };
    // Raw deflate (no header, no checksum) of `bytes`.
    std::vector<std::uint8_t> (*deflate)(std::span<const std::uint8_t> bytes) = nullptr;
    // Whole: `data` is one whole raw deflate stream with nothing after it, and `out`
    // what it holds, no more than `most` bytes. TooLarge: it would hold more, and the
    // inflating stopped there.
    Inflated (*inflate)(std::span<const std::uint8_t> data, std::size_t most,
                        std::vector<std::uint8_t>& out) = nullptr;
};

// The link of a script that names its program; nothing for one that does not.
std::optional<std::string> MakeLink(std::string_view site, const Script& script,
                                    const LinkDeflate& deflate);

// The script a link holds. A damaged link (cut short, a character that no link has,
// data that does not unpack, a checksum that fails), one of another version and one
// that would unpack to more than a run can hold are each refused with a reason.
OpenedLink OpenLink(std::string_view link, const LinkDeflate& deflate);

// Base64url without padding (RFC 4648, section 5), and back: nothing for text that
// is not exactly what Base64Url writes.
std::string Base64Url(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> FromBase64Url(std::string_view text);

}  // namespace host
