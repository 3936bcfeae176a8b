// Run links: the packed run, deflated, in base64url after the version and the program.
#include "common/host/links/link_codec.h"

#include <algorithm>
#include <cctype>

#include "common/host/run_binary.h"

namespace host {

namespace {

// Making a link takes a script through PackRun, the given deflate and Base64Url, and sets the
// result after the site, the marker, the format number and the program's name. Opening goes the
// same way backwards and returns at the first step that fails, with an error that lacks its
// subject ("is damaged: ..."), for the caller to supply. The program's name stands both in the
// link and in the packed run, and the two must agree.
constexpr char base64url_digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int Base64UrlValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Neither a dot, which would end the name early in OpenLink, nor a character that an address would
// have to escape can pass.
bool ProgramName(std::string_view name) {
    return !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

std::string Damaged(const std::string& why) {
    return "is damaged: " + why;
}

}  // namespace

std::optional<std::string> MakeLink(std::string_view site, const Script& script,
                                    const LinkDeflate& deflate) {
    if (!script.program || !ProgramName(*script.program)) return std::nullopt;
    std::string link(site);
    link += run_link_marker;
    link += std::to_string(run_binary_version);
    link += '.';
    link += *script.program;
    link += '.';
    link += Base64Url(deflate.deflate(PackRun(script)));
    return link;
}

OpenedLink OpenLink(std::string_view link, const LinkDeflate& deflate) {
    OpenedLink opened;
    // What stands before the first marker is not looked at, so a link opens whatever site it was
    // made for.
    const auto marker = link.find(run_link_marker);
    if (marker == std::string_view::npos) {
        opened.error = std::string("is not a run link: it has no ") + std::string(run_link_marker);
        return opened;
    }
    std::string_view rest = link.substr(marker + run_link_marker.size());
    const auto version_end = rest.find('.');
    const std::string_view version = rest.substr(0, version_end);
    // Nine digits at most keep the number within what std::stoul can return, so it cannot throw
    // below. Without a dot, `version` is all of the rest, hence the test of version_end too.
    if (version_end == std::string_view::npos || version.empty() || version.size() > 9 ||
        !std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        opened.error = Damaged(std::string("it does not go on ") + std::string(run_link_marker) +
                               "VERSION.PROGRAM.DATA");
        return opened;
    }
    // Tested before the parts that follow, so that a link of another format is reported as that
    // and not as damaged.
    if (std::stoul(std::string(version)) != run_binary_version) {
        opened.error = "is of format " + std::string(version) +
                       ", made by another version of mode13: this one reads format " +
                       std::to_string(run_binary_version);
        return opened;
    }
    rest.remove_prefix(version_end + 1);
    const auto program_end = rest.find('.');
    const std::string_view program = rest.substr(0, program_end);
    if (program_end == std::string_view::npos || !ProgramName(program)) {
        opened.error = Damaged(std::string("it does not go on ") + std::string(run_link_marker) +
                               "VERSION.PROGRAM.DATA");
        return opened;
    }
    rest.remove_prefix(program_end + 1);
    const auto data = FromBase64Url(rest);
    if (!data) {
        // FromBase64Url gives no reason, so the characters are tested again: if all are digits,
        // the length or the left-over bits were wrong.
        const bool characters =
            std::all_of(rest.begin(), rest.end(), [](char c) { return Base64UrlValue(c) >= 0; });
        opened.error =
            Damaged(characters ? "it is cut short" : "it holds characters that no link holds");
        return opened;
    }
    std::vector<std::uint8_t> packed;
    switch (deflate.inflate(*data, largest_packed_run_bytes, packed)) {
        case LinkDeflate::Inflated::Whole:
            break;
        case LinkDeflate::Inflated::Damaged:
            opened.error = Damaged("its data does not unpack (it is cut short or changed)");
            return opened;
        case LinkDeflate::Inflated::TooLarge:
            opened.error = "is refused: it would unpack to more than " +
                           std::to_string(largest_packed_run_bytes >> 20) +
                           " MiB, more than any run holds";
            return opened;
    }
    UnpackedRun run = UnpackRun(packed);
    if (!run.script) {
        opened.error = run.other_version ? "holds a run of another version of mode13: " + run.error
                                         : Damaged(run.error);
        return opened;
    }
    // An empty optional equals no string, so a run that names no program is refused here as well.
    if (run.script->program != std::string(program)) {
        opened.error = Damaged("it names " + std::string(program) + " but holds a run of " +
                               run.script->program.value_or("no program"));
        return opened;
    }
    opened.script = std::move(run.script);
    return opened;
}

std::string Base64Url(std::span<const std::uint8_t> bytes) {
    std::string text;
    // The length without padding, rounded up: 4 bytes give (16 + 2) / 3 = 6 digits, four for the
    // first three bytes and two for the last.
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text += base64url_digits[(v >> shift) & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (left == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        // One byte left gives two digits, two give three, the missing low bits being zero: 0xFF
        // alone becomes 63 and 48, "_w".
        for (std::size_t k = 0; k <= left; ++k) text += base64url_digits[(v >> (18 - 6 * k)) & 63];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> FromBase64Url(std::string_view text) {
    // A last group of one digit has six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t v = 0;
    int bits = 0;
    for (char c : text) {
        const int d = Base64UrlValue(c);
        if (d < 0) return std::nullopt;
        v = v << 6 | static_cast<std::uint32_t>(d);
        bits += 6;
        // `v` keeps just the bits not yet written, so it never overflows. For "_w", 12 bits give
        // the byte 0xFF and leave four zero bits.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(v >> bits));
            v &= (1u << bits) - 1;
        }
    }
    // The bits left over are zero in what Base64Url writes.
    if (v != 0) return std::nullopt;
    return bytes;
}

}  // namespace host
