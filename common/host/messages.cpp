// The host's messages.
#include "common/host/messages.h"

namespace host {

// Keeps one message and its deadline: a new one replaces the old and its time, and an empty text
// means that none is shown.
void Messages::Say(std::string text, pc::Micros now_us) {
    text_ = std::move(text);
    until_us_ = now_us + message_us;
}

std::optional<pc::Micros> Messages::ExpiresAt() const {
    if (text_.empty()) return std::nullopt;
    return until_us_;
}

bool Messages::Expire(pc::Micros now_us) {
    if (text_.empty() || now_us < until_us_) return false;
    text_.clear();
    return true;
}

}  // namespace host
