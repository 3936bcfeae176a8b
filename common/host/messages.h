// The host's one-line message over the picture: what a hotkey did or why it failed.
// It stays for a while of real time and then goes, wherever the run is (at work,
// paused, at the end screen).
#pragma once

#include <optional>
#include <string>

#include "common/pc/clock.h"

namespace host {

// How long a message stays over the picture.
inline constexpr pc::Micros message_us = 2'000'000;

class Messages {
public:
    void Say(std::string text, pc::Micros now_us);
    const std::string& Text() const { return text_; }
    // When the message shown goes, if one is.
    std::optional<pc::Micros> ExpiresAt() const;
    // Lets a message whose time is over go; true when one went.
    bool Expire(pc::Micros now_us);

private:
    std::string text_;
    pc::Micros until_us_ = 0;
};

}  // namespace host
