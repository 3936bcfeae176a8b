// A run as a link to the page: SITE#run=VERSION.PROGRAM.DATA, where DATA is the run
// packed (run_binary.h), compressed as raw deflate and written in base64url. The run
// is in the fragment, which a browser never sends to the server. VERSION and PROGRAM
// are in the clear, so that the page knows which program to load, and a link of
// another version is told as such before anything is unpacked.
//
// The packed form is shared by every platform; the link around it is each platform's:
// links/ on the desktop (with zlib), links.js on the page (with the browser's
// compression streams), which the core reaches through RunLinks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/host/input_script.h"

namespace host {

inline constexpr std::string_view run_link_marker = "#run=";
// Where links go when no site is given: the page that `./mode13 web` serves.
inline constexpr std::string_view default_link_site = "http://127.0.0.1:8013/";

// Whether `text` is meant as a run link: one word that holds the marker.
bool LooksLikeLink(std::string_view text);

// Why `site` cannot start a link (it must be an address, SCHEME://..., without a
// fragment or white space), or nothing.
std::optional<std::string> CheckLinkSite(std::string_view site);

struct OpenedLink {
    std::optional<Script> script;
    // Why there is no script, as the end of the line "the run link ...".
    std::string error;
};

// A platform's run links.
struct RunLinks {
    // The script a link holds, or why it is refused.
    OpenedLink (*open)(std::string_view link) = nullptr;
    // The link of a script that names its program; nothing for one that does not.
    std::optional<std::string> (*make)(std::string_view site, const Script& script) = nullptr;
};

}  // namespace host
