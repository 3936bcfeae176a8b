// The host's input on its way to the PC. A press of a key or a button is held for the
// PC at least one refresh, and until the program has polled once, before its release
// is applied: a tap shorter than that, from automation or a remote desktop, still
// reaches a program that polls (the keyboard port itself keeps only the last byte).
// Later events of the same key or button wait behind a held release, so that each
// press and release still reach the PC in their order.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "common/pc/pc.h"

namespace host {

// A release whose program never polls waits no longer than this.
inline constexpr pc::Micros longest_hold_us = 1'000'000;

class InputFeed {
public:
    explicit InputFeed(pc::Pc& pc) : pc_(pc) {}

    // An event for the PC at its time, which is never before the PC's Now().
    void Add(const pc::InputEvent& event);
    // The PC applied an event, or polled a source: what a held release waits for.
    void Applied(const pc::InputEvent& event);
    void Polled(pc::PollSource source);
    // The PC's clock is about to run to `t`: releases that waited their longest by
    // then are posted. The earliest time posted since the last call, if any.
    std::optional<pc::Micros> Due(pc::Micros t);
    std::optional<pc::Micros> TakePosted();
    // Releases of every key and button the PC holds, at time `t` or after; the user's
    // own later releases of them are dropped.
    void ReleaseAll(pc::Micros t);
    // A press that did not reach the PC: its release will not either.
    void Swallow(const pc::InputEvent& press);

private:
    // A key by its make code (0x80 for the prefixed ones), a button after the keys.
    using Control = int;
    static std::optional<Control> ControlOf(const pc::InputEvent& e);
    static bool IsPress(const pc::InputEvent& e);
    struct Hold {
        bool held = false;          // the PC holds it down
        pc::Micros pressed_at = 0;  // when the press that began the hold was applied
        bool polled = false;        // the program has polled since
        pc::Micros polled_at = 0;
        int presses_posted = 0;  // posted, not yet applied
        pc::Micros last_posted_us = 0;
        // Events of this control not yet posted, behind a release that waits.
        std::deque<pc::InputEvent> waiting;
    };
    void Post(const pc::InputEvent& e);
    void Flush(Control control);
    static bool Sees(Control control, pc::PollSource source);

    pc::Pc& pc_;
    std::map<Control, Hold> holds_;
    std::set<Control> swallowed_;
    std::optional<pc::Micros> earliest_posted_;
};

}  // namespace host
