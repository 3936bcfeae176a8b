// The narrow interface between the host core and a platform. A backend supplies a
// clock to sleep on, its events and a place to show pictures; everything else (the
// options, scripts, run control, the outputs, the standard streams, the PC's pacing on
// real time) lives once in the core. The core calls a backend from one thread only,
// from inside the PC's calls.
#pragma once

#include <cstdint>
#include <string>

#include "common/pc/clock.h"
#include "common/pc/input_event.h"
#include "common/pc/picture.h"

namespace host {

// What a user asks of the host rather than of the program.
enum class HostAction : std::uint8_t {
    Screenshot,       // the current picture as PROGRAM-NNN.png
    ToggleRecording,  // a recording on or off
    SaveRun,          // the run since power-on as PROGRAM-NNN.replay
    TogglePause,      // the PC's clock stops, or goes on
    Step,             // while paused: one refresh on
    Slower,           // a quarter, a half, one, two, four times, as fast as it computes
    Faster,
};

// What a backend shows with the picture: the host's own words and state, never part
// of the picture itself (screenshots, recordings and dumps are without them).
struct HostView {
    // The refresh whose picture this is; for a text end screen, the refresh it stands at.
    std::uint64_t refresh = 0;
    // A one-line message over the picture, or empty.
    std::string message;
    // The window's title: the program, and whether it is paused, recording or fast.
    std::string title;
    bool paused = false;
    // Whether the program has called the mouse driver: only then is the mouse its.
    bool mouse_used = false;
    // The part of the picture the program's pointer can reach, in picture pixels.
    int mouse_left = 0, mouse_top = 0, mouse_right = 0, mouse_bottom = 0;

    friend bool operator==(const HostView&, const HostView&) = default;
};

// What a backend reports of its platform's events; the core implements it.
class HostEvents {
public:
    // Keyboard or mouse input for the PC. The core gives it the PC time of the
    // moment it arrived.
    virtual void Input(pc::InputEvent event) = 0;
    virtual void Action(HostAction action) = 0;
    // What one of the backend's own hotkeys did, in one line: written to standard
    // error and shown over the picture as the core's own messages are.
    virtual void Say(const std::string& message) = 0;
    // The user closed the window: the run ends.
    virtual void Close() = 0;

protected:
    ~HostEvents() = default;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Whether the PC runs on this backend's real clock. A backend without one (the
    // headless host) runs the PC as fast as it computes, and has no events.
    virtual bool RealTime() const = 0;
    // The platform's monotonic clock, in microseconds from any fixed origin.
    virtual pc::Micros NowUs() = 0;
    // Sleeps until the clock reaches `deadline_us`, or earlier when events are
    // waiting (then true); the events stay for PumpEvents.
    virtual bool SleepUntil(pc::Micros deadline_us) = 0;
    // Hands every event that has arrived to `events`.
    virtual void PumpEvents(HostEvents& events) = 0;

    // Whether Show wants every refresh's picture.
    virtual bool ShowsPictures() const = 0;
    // A picture with what goes over and around it; the same picture again when only
    // the view has changed.
    virtual void Show(const pc::Picture& picture, const HostView& view) = 0;
    // A file that a user's action wrote (a saved run), for a backend whose files the
    // user cannot reach otherwise (the web page's are in the browser's memory).
    virtual void Saved(const std::string& path) { static_cast<void>(path); }
};

}  // namespace host
