// A run as a link to the page: SITE#run=VERSION.PROGRAM.DATA, where DATA is the run
// packed (run_binary.h), compressed as raw deflate and written in base64url. The run
// is in the fragment, which a browser never sends to the server. VERSION and PROGRAM
// are in the clear, so that the page knows which program to load, and a link of
// another version is told as such before anything is unpacked.
//
// The deflate step is the platform's own: zlib for the desktop programs, the
// browser's compression streams on the page. The rest is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/input_script.h"

namespace host {

inline constexpr std::string_view run_link_marker = "#run=";
// Where links go when no site is given: the page that `./mode13 web` serves.
inline constexpr std::string_view default_link_site = "http://127.0.0.1:8013/";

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

// Whether `text` is meant as a run link: one word that holds the marker.
bool LooksLikeLink(std::string_view text);

// Why `site` cannot start a link (it must be an address, SCHEME://..., without a
// fragment or white space), or nothing.
std::optional<std::string> CheckLinkSite(std::string_view site);

// The link of a script that names its program; nothing for one that does not.
std::optional<std::string> MakeLink(std::string_view site, const Script& script,
                                    const LinkDeflate& deflate);

struct OpenedLink {
    std::optional<Script> script;
    // Why there is no script, as the end of the line "the run link ...".
    std::string error;
};

// The script a link holds. A damaged link (cut short, a character that no link has,
// data that does not unpack, a checksum that fails), one of another version and one
// that would unpack to more than a run can hold are each refused with a reason.
OpenedLink OpenLink(std::string_view link, const LinkDeflate& deflate);

// Base64url without padding (RFC 4648, section 5), and back: nothing for text that
// is not exactly what Base64Url writes.
std::string Base64Url(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> FromBase64Url(std::string_view text);

}  // namespace host
