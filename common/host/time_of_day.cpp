// Times of day as the command line and scripts write them.
#include "common/host/time_of_day.h"

#include <cstdio>

namespace host {

std::optional<std::uint32_t> ParseTimeOfDay(const std::string& text) {
    // HH:MM:SS with an optional .c or .cc; the hour may have one digit.
    std::uint32_t part[4] = {0, 0, 0, 0};
    std::size_t at = 0;
    for (int field = 0; field < 4; ++field) {
        const std::size_t start = at;
        // Two digits at most are taken, so a third meets the separator check below and the text is
        // refused.
        while (at < text.size() && at - start < 2 && text[at] >= '0' && text[at] <= '9')
            part[field] = part[field] * 10 + static_cast<std::uint32_t>(text[at++] - '0');
        const std::size_t digits = at - start;
        if (digits == 0 || (field > 0 && field < 3 && digits != 2) || (field == 2 && digits != 2))
            return std::nullopt;
        // A single digit is tenths: ".5" gives 50, while ".05" gives 5.
        if (field == 3 && digits == 1) part[3] *= 10;
        if (at == text.size()) {
            // The text may end after the seconds, leaving part[3] at 0, but not sooner.
            if (field < 2) return std::nullopt;
            break;
        }
        const char separator = field < 2 ? ':' : '.';
        if (field == 3 || text[at] != separator) return std::nullopt;
        ++at;
        if (at == text.size()) return std::nullopt;
    }
    if (part[0] > 23 || part[1] > 59 || part[2] > 59) return std::nullopt;
    // "1:02:03.5" gives 3723 seconds, so 372350.
    return ((part[0] * 60 + part[1]) * 60 + part[2]) * 100 + part[3];
}

std::string TimeOfDayText(std::uint32_t centiseconds) {
    // Hours are not wrapped at 24: 8640000 gives "24:00:00.00". The largest 32-bit value has a
    // five-digit hour, 14 characters in all, which still fits.
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", centiseconds / 360000,
                  centiseconds / 6000 % 60, centiseconds / 100 % 60, centiseconds % 100);
    return text;
}

}  // namespace host
