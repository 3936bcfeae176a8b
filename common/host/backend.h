// The narrow interface between the host core and a platform. A backend supplies a
// clock to sleep on, reports what the user did, shows pictures and does the few
// platform things the core asks for (full screen, holding the mouse, the cursor).
// What any of it means (hotkeys, what reaches the PC, where the program's pointer
// goes, the end screen, messages, pacing, the outputs) is decided once, in the core.
// The core calls a backend from one thread only, from inside the PC's calls; a
// platform that must be driven from the thread that set it up is served from there
// through a BackendBridge, the run on a thread of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/host/key_table.h"
#include "common/host/pacer.h"
#include "common/pc/clock.h"
#include "common/pc/input_event.h"
#include "common/pc/picture.h"

namespace host {

// What a user asks of the host rather than of the program: on a hotkey, or on a
// button of the backend's own (the page's).
enum class HostAction : std::uint8_t {
    FullScreen,       // full screen on or off
    Screenshot,       // the current picture as PROGRAM-NNN.png
    ToggleRecording,  // a recording on or off
    SaveRun,          // the run since power-on as PROGRAM-NNN.replay
    ShareRun,         // the run since power-on, for its link (the page's Share)
    TogglePause,      // the PC's clock stops, or goes on
    Step,             // while paused: one refresh on
    Slower,           // a quarter, a half, one, two, four times, as fast as it computes
    Faster,
    MouseMode,  // seamless or captured
    // Travel in the run's time, while paused (each pauses a run that goes on):
    StepBack,     // one refresh back
    Rewind,       // back through the run while held, until TravelStop
    FastForward,  // forward again while held, up to the newest refresh, until TravelStop
    TravelStop,   // the held key or button was let go: paused at the refresh shown
    ToStart,      // to power-on's first refresh
    ToNewest,     // back to the newest refresh
    // The run goes on live from the refresh shown, the input after it dropped (a
    // replay: from where it is, as the user's run).
    TakeOver,
};

enum class KeyAction : std::uint8_t { Down, Up, Repeat };

// A point over the picture shown, in that picture's pixels from its top-left corner;
// beyond its edges where the point is over the bars around it.
struct PicturePoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PicturePoint&, const PicturePoint&) = default;
};

// What the user did, as a backend reports it; the core implements it.
class UserEvents {
public:
    // A key by its position, pressed, released or repeating while held.
    virtual void Key(KeyUsage key, KeyAction action) = 0;
    virtual void Button(pc::MouseButtonId button, bool down) = 0;
    // Where the pointer is over the window or the page; nothing once it has left.
    virtual void PointerAt(std::optional<PicturePoint> at) = 0;
    // Relative motion of a mouse the backend holds captured, in the platform's units.
    virtual void PointerMotion(int dx, int dy) = 0;
    // The window or page gained or lost the keyboard.
    virtual void Focus(bool focused) = 0;
    // The platform let a captured mouse go by itself (a browser does on Esc).
    virtual void CaptureEnded() = 0;
    // A button of the backend's own.
    virtual void Action(HostAction action) = 0;
    // The user closed the window: the run ends.
    virtual void Close() = 0;
    // To refresh `refresh` of the run, paused there (the page's timeline).
    virtual void Seek(std::uint64_t refresh) { static_cast<void>(refresh); }

protected:
    ~UserEvents() = default;
};

// What a backend shows with the picture: the host's own words and the run's state,
// never part of the picture itself (screenshots, recordings and dumps are without
// them). Every backend shows the same state: the window in its title, the page in its
// bar.
struct HostView {
    // The refresh whose picture this is; for a text end screen, the refresh it stands at.
    std::uint64_t refresh = 0;
    // A one-line message over the picture, or empty.
    std::string message;
    // The program that runs.
    std::string program;
    // The PC's clock stands (the user paused it; a step may move it on).
    bool paused = false;
    // The clock's speed against real time, in quarters (speed_normal, speed_unlimited).
    int speed_quarters = speed_normal;
    // A recording of the run is being written (--record, or one begun on its hotkey).
    bool recording = false;
    // The run replays a recording; `replay_length` is the refresh after which the
    // recording ends, where it says (0 where it does not).
    bool replaying = false;
    std::uint64_t replay_length = 0;
    // The program has ended and its last text stays shown until a key closes it.
    bool ended = false;
    // The newest refresh the run has reached; `refresh` is before it where the user
    // went back (`travelled`). Going back or forward held (`rewinding`), and whether
    // the run was taken over from a refresh it went back to, or from a replay.
    std::uint64_t newest_refresh = 0;
    bool travelled = false;
    bool rewinding = false;
    bool taken_over = false;
    // All of it in one line, for a window's title: "noughts - replaying refresh 140
    // of 865 - paused".
    std::string title;

    friend bool operator==(const HostView&, const HostView&) = default;
};

class Backend {
public:
    virtual ~Backend() = default;

    // ---- the clock ----
    // Whether the PC runs on this backend's real clock. A backend without one (the
    // headless host) runs the PC as fast as it computes, and has no events.
    virtual bool RealTime() const = 0;
    // The platform's monotonic clock, in microseconds from any fixed origin.
    virtual pc::Micros NowUs() = 0;
    // Sleeps until the clock reaches `deadline_us`, or earlier when events are
    // waiting (then true); the events stay for PumpEvents.
    virtual bool SleepUntil(pc::Micros deadline_us) = 0;
    // Hands every event that has arrived to `events`.
    virtual void PumpEvents(UserEvents& events) = 0;
    // From any thread: a SleepUntil of the thread that serves the backend ends early,
    // as if an event had come.
    virtual void Wake() {}

    // ---- pictures ----
    // Whether Show wants every refresh's picture.
    virtual bool ShowsPictures() const = 0;
    // A picture with what goes over and around it; the same picture again when only
    // the view has changed.
    virtual void Show(const pc::Picture& picture, const HostView& view) = 0;

    // ---- what the core asks of the platform ----
    virtual void ToggleFullscreen() {}
    // Holds the mouse in the window (the cursor hidden, relative motion reported) or
    // lets it go.
    virtual void SetMouseCapture(bool captured) { static_cast<void>(captured); }
    // The platform's cursor over the picture, shown or hidden.
    virtual void ShowCursor(bool shown) { static_cast<void>(shown); }
    // A file that a user's action wrote (a saved run), for a backend whose files the
    // user cannot reach otherwise (the web page's are in the browser's memory).
    virtual void Saved(const std::string& path) { static_cast<void>(path); }
    // The run so far, written for its link on a ShareRun: the file is the backend's,
    // to make the link of and remove. Only a backend that asks for it is told.
    virtual void Shared(const std::string& path) { static_cast<void>(path); }
    // A screenshot the backend takes itself (the page, with the browser's encoder):
    // what to say. Nothing where the core writes it.
    virtual std::optional<std::string> Screenshot() { return std::nullopt; }
    // A run taken over at a refresh it went back to goes on from a PC made again from
    // power-on; a backend that cannot make one where the run is (the page, whose
    // programs' state is its worker's) does it itself from the run so far, the text of
    // its replay: true where it does.
    virtual bool TakeOverFrom(std::uint64_t refresh, const std::string& run_so_far) {
        static_cast<void>(refresh);
        static_cast<void>(run_so_far);
        return false;
    }
};

}  // namespace host
