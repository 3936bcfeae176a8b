// Outside text made safe to print.
#include "common/host/printable.h"

#include <cstdint>

namespace host {

namespace {

constexpr std::size_t most_quoted = 48;

void Escape(std::uint8_t byte, std::string& out) {
    constexpr std::string_view hex = "0123456789abcdef";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
}

// The length of the printable UTF-8 character at the start of `text`, or 0 where it
// is a control, a C1 control or not UTF-8.
std::size_t PrintableCharacter(std::string_view text) {
    const auto lead = static_cast<std::uint8_t>(text[0]);
    if (lead < 0x20 || lead == 0x7F) return 0;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and what lies beyond Unicode are not UTF-8.
    constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    // The C1 controls, which some terminals obey as escape sequences.
    if (code >= 0x80 && code <= 0x9F) return 0;
    return length;
}

void AppendPrintable(std::string_view text, std::string& out) {
    while (!text.empty()) {
        const std::size_t length = PrintableCharacter(text);
        if (length == 0) {
            Escape(static_cast<std::uint8_t>(text[0]), out);
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendPrintable(text, out);
    return out;
}

std::string Quoted(std::string_view value) {
    std::string shown(value.substr(0, most_quoted));
    // Not in the middle of a character.
    while (shown.size() < value.size() && !shown.empty() &&
           (static_cast<std::uint8_t>(value[shown.size()]) & 0xC0) == 0x80 &&
           (static_cast<std::uint8_t>(shown.back()) & 0x80) != 0)
        shown.pop_back();
    std::string out = "'";
    AppendPrintable(shown, out);
    if (shown.size() < value.size()) out += "...";
    return out + "'";
}

}  // namespace host
