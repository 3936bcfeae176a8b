// The hold of presses. The PC tells when a press was applied and when the program
// polled; a release is posted at the earliest moment after both that is a refresh
// after the press, and never before its own time.
#include "common/host/input_feed.h"

#include <algorithm>

namespace host {

namespace {

constexpr int first_button = 0x100;

}  // namespace

std::optional<InputFeed::Control> InputFeed::ControlOf(const pc::InputEvent& e) {
    switch (e.kind) {
        case pc::InputKind::KeyDown:
        case pc::InputKind::KeyUp:
            return e.scancode | (e.extended ? 0x80 : 0);
        case pc::InputKind::MouseButton:
            return first_button + static_cast<int>(e.button);
        default:
            return std::nullopt;
    }
}

bool InputFeed::IsPress(const pc::InputEvent& e) {
    return e.kind == pc::InputKind::KeyDown || (e.kind == pc::InputKind::MouseButton && e.pressed);
}

bool InputFeed::Sees(Control control, pc::PollSource source) {
    if (control >= first_button) return source == pc::PollSource::Mouse;
    return source == pc::PollSource::KeyboardPort || source == pc::PollSource::BiosKeyboard;
}

void InputFeed::Post(const pc::InputEvent& e) {
    pc_.Post(e);
    earliest_posted_ = std::min(earliest_posted_.value_or(e.time_us), e.time_us);
}

void InputFeed::Add(const pc::InputEvent& event) {
    const std::optional<Control> control = ControlOf(event);
    if (!control) {
        Post(event);
        return;
    }
    if (!IsPress(event) && swallowed_.erase(*control) != 0) return;
    Hold& hold = holds_[*control];
    hold.waiting.push_back(event);
    Flush(*control);
}

void InputFeed::Flush(Control control) {
    Hold& hold = holds_[control];
    while (!hold.waiting.empty()) {
        pc::InputEvent e = hold.waiting.front();
        e.time_us = std::max(e.time_us, hold.last_posted_us);
        if (!IsPress(e) && (hold.held || hold.presses_posted > 0)) {
            // A release waits for its press to reach the PC and the program to poll.
            if (hold.presses_posted > 0 || !hold.polled) return;
            e.time_us =
                std::max({e.time_us, hold.pressed_at + pc::refresh_period_us, hold.polled_at + 1});
        }
        if (IsPress(e)) ++hold.presses_posted;
        hold.last_posted_us = e.time_us;
        hold.waiting.pop_front();
        Post(e);
    }
}

void InputFeed::Applied(const pc::InputEvent& event) {
    const std::optional<Control> control = ControlOf(event);
    if (!control) return;
    Hold& hold = holds_[*control];
    if (IsPress(event)) {
        if (hold.presses_posted > 0) --hold.presses_posted;
        if (!hold.held) {
            hold.held = true;
            hold.pressed_at = pc_.Now();
            hold.polled = false;
        }
    } else {
        hold.held = false;
    }
    Flush(*control);
}

void InputFeed::Polled(pc::PollSource source) {
    for (auto& [control, hold] : holds_) {
        if (!hold.held || hold.polled || !Sees(control, source)) continue;
        hold.polled = true;
        hold.polled_at = pc_.Now();
        Flush(control);
    }
}

std::optional<pc::Micros> InputFeed::Due(pc::Micros t) {
    for (auto& [control, hold] : holds_) {
        // A program that never polls what was pressed has its release all the same.
        if (hold.held && !hold.polled && hold.presses_posted == 0 && !hold.waiting.empty() &&
            hold.pressed_at + longest_hold_us <= t) {
            hold.polled = true;
            hold.polled_at = hold.pressed_at + longest_hold_us - 1;
            Flush(control);
        }
    }
    return TakePosted();
}

std::optional<pc::Micros> InputFeed::TakePosted() {
    const std::optional<pc::Micros> earliest = earliest_posted_;
    earliest_posted_.reset();
    return earliest;
}

void InputFeed::ReleaseAll(pc::Micros t) {
    for (auto& [control, hold] : holds_) {
        hold.waiting.clear();
        if (!hold.held && hold.presses_posted == 0) continue;
        pc::InputEvent release;
        release.time_us = std::max(t, hold.last_posted_us);
        if (control >= first_button) {
            release.kind = pc::InputKind::MouseButton;
            release.button = static_cast<pc::MouseButtonId>(control - first_button);
            release.pressed = false;
        } else {
            release.kind = pc::InputKind::KeyUp;
            release.scancode = static_cast<std::uint8_t>(control & 0x7F);
            release.extended = (control & 0x80) != 0;
        }
        hold.last_posted_us = release.time_us;
        Post(release);
        // The user's own release of it, later, is not the program's any more.
        swallowed_.insert(control);
    }
}

void InputFeed::Swallow(const pc::InputEvent& press) {
    if (const std::optional<Control> control = ControlOf(press)) swallowed_.insert(*control);
}

}  // namespace host
