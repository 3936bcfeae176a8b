// The end screen's times.
#include "common/host/end_screen.h"

#include <algorithm>

#include "common/pc/display.h"

namespace host {

// Maps PC time to the refresh the end screen stands at, held at first_ or later, and from it finds
// the next blink, cut short by until_.
std::uint64_t EndScreen::RefreshAt(pc::Micros t) const {
    return std::max(first_, t / pc::refresh_period_us);
}

pc::Micros EndScreen::NextChangeUs(pc::Micros t) const {
    const std::uint64_t refresh = RefreshAt(t);
    const pc::Micros blink =
        pc::RetraceStartUs((refresh / pc::cursor_blink_refreshes + 1) * pc::cursor_blink_refreshes);
    return until_ ? std::min(blink, *until_) : blink;
}

}  // namespace host
