// What every platform's run links share: telling a link from a file, and the site.
#include "common/host/run_link.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

// The cast keeps bytes above 127 from reaching isspace as negative values, which is undefined.
bool Space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

bool LooksLikeLink(std::string_view text) {
    // White space at either end also fails this, so text read from a file is trimmed before it is
    // asked.
    return text.find(run_link_marker) != std::string_view::npos &&
           std::none_of(text.begin(), text.end(), Space);
}

std::optional<std::string> CheckLinkSite(std::string_view site) {
    const auto scheme_end = site.find("://");
    const bool scheme =
        scheme_end != std::string_view::npos && scheme_end > 0 &&
        std::isalpha(static_cast<unsigned char>(site[0])) &&
        std::all_of(site.begin(), site.begin() + static_cast<std::ptrdiff_t>(scheme_end),
                    [](char c) {
                        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
                               c == '-' || c == '.';
                    });
    if (!scheme || site.size() == scheme_end + 3) return "an address, SCHEME://HOST/PATH";
    // The link adds its own "#run=", so a site may not already hold a '#'.
    for (char c : site)
        if (Space(c) || std::iscntrl(static_cast<unsigned char>(c)) || c == '#')
            return "an address without white space or a fragment (#)";
    return std::nullopt;
}

}  // namespace host
