// The web page backend. The program runs on the page's only thread: its waits are
// asynchronous sleeps (the build unwinds and rewinds the program's stack around them),
// which end on a timer or as soon as an input event arrives. The browser's events
// come in through emscripten's html5 callbacks while the program sleeps, are queued
// here as what the user did (a key by its position, which names its USB HID usage; a
// button; the pointer's place over the picture or a locked pointer's motion; the
// focus; the page's buttons) and handed to the core when it pumps; what they mean is
// the core's. A picture that changed goes to the page, which draws the newest at the
// display's own refreshes.
//
// In virtual time (the page's `virtual` setting) the backend has no real clock: the
// core runs the PC as fast as it computes, exactly as headless, sees every refresh,
// and takes no input but its script; the page is still given the thread now and then.
#include "common/host/web/web_host.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/host/key_table.h"

namespace host {

namespace {

// ---- the page's side (page.js holds Module.mode13Page) ----

EM_JS(int, PageVirtualTime, (), { return Module.mode13Page.virtualTime ? 1 : 0; });
EM_JS(int, PageKeeps, (), { return Module.mode13Page.keep.size > 0 ? 1 : 0; });

// Sleeps up to `ms`; 1 when an event woke it early. The stack is unwound and the
// browser's timer task rewinds it; an event wakes it from a task of its own, after
// the event's callback has returned. Timers count whole milliseconds and would end
// a fraction early, only to sleep again for the rest: the wait is rounded up.
EM_JS(int, PageSleep, (double ms), {
    return Asyncify.handleSleep(function(wakeUp) {
        var page = Module.mode13Page;
        var timer = setTimeout(
            function() {
                page.wake = null;
                wakeUp(0);
            },
            Math.ceil(ms));
        page.wake = function() {
            clearTimeout(timer);
            page.wake = null;
            page.yieldTask(function() { wakeUp(1); });
        };
    });
});
EM_JS(void, PageWake, (), {
    var wake = Module.mode13Page.wake;
    if (wake) wake();
});
// Lets the browser run its tasks (draw, events) and comes back at once.
EM_JS(void, PageYield, (),
      { return Asyncify.handleSleep(function(wakeUp) { Module.mode13Page.yieldTask(wakeUp); }); });

EM_JS(void, PagePresent,
      (const std::uint8_t* pixels, int width, int height, const std::uint8_t* palette,
       int palette_bytes),
      { Module.mode13Page.present(pixels, width, height, palette, palette_bytes); });
EM_JS(void, PageKeep,
      (double refresh, const std::uint8_t* pixels, int width, int height,
       const std::uint8_t* palette, int palette_bytes),
      { Module.mode13Page.keepPicture(refresh, pixels, width, height, palette, palette_bytes); });
EM_JS(void, PageView, (const char* message, const char* title, int paused),
      { Module.mode13Page.view(UTF8ToString(message), UTF8ToString(title), paused != 0); });
EM_JS(void, PageSaved, (const char* path), { Module.mode13Page.saved(UTF8ToString(path)); });
EM_JS(void, PageToggleFullscreen, (), { Module.mode13Page.toggleFullscreen(); });
EM_JS(void, PageShowCursor, (int shown), { Module.mode13Page.showCursor(shown != 0); });
// The number of the screenshot offered, or 0 when there is no picture yet.
EM_JS(int, PageScreenshot, (), { return Module.mode13Page.screenshot(); });
EM_JS(void, PageCaptureChanged, (int captured),
      { Module.mode13Page.captureChanged(captured != 0); });
EM_JS(void, PageClosing, (), { Module.mode13Page.closing(); });
EM_JS(void, PageEnded, (int status), { Module.mode13Page.ended(status); });

constexpr const char* screen_element = "#screen";
// A sleep ends this much after its deadline. The PC's clock keeps its own time and
// catches up without sleeping, so a retrace wait woken a little late runs on through
// the moment its picture is taken (1.18 ms later) instead of sleeping again for it:
// one wake of the page a refresh instead of two, each picture shown a millisecond
// later than its moment, well within a display's refresh.
constexpr pc::Micros wake_slack_us = 1500;
// In virtual time, and while the clock catches up, the page gets the thread at
// least this often.
constexpr pc::Micros longest_busy_us = 15000;
// A touch held this long without moving is the right button.
constexpr pc::Micros long_press_us = 500000;
// A touch that moves further than this, in CSS pixels, is not a long press.
constexpr long long_press_slack_px = 12;

pc::Micros RealNowUs() {
    return static_cast<pc::Micros>(emscripten_get_now() * 1000.0);
}

std::optional<pc::MouseButtonId> ButtonOf(int button) {
    switch (button) {
        case 0:
            return pc::MouseButtonId::Left;
        case 1:
            return pc::MouseButtonId::Middle;
        case 2:
            return pc::MouseButtonId::Right;
        default:
            return std::nullopt;
    }
}

// What the user did, queued for the core's next pump.
struct Queued {
    enum class Kind : std::uint8_t { Key, Button, Pointer, Motion, Focus, CaptureEnded, Action };
    Kind kind = Kind::Key;
    KeyUsage key = 0;
    KeyAction key_action = KeyAction::Down;
    pc::MouseButtonId button = pc::MouseButtonId::Left;
    bool on = false;  // a button down, the focus gained
    std::optional<PicturePoint> at;
    int dx = 0, dy = 0;
    HostAction action = HostAction::TogglePause;
    // A pause the page asked for itself when it was hidden.
    bool hidden_pause = false;
};

class WebBackend final : public Backend {
public:
    WebBackend(std::string program, bool virtual_time)
        : program_(std::move(program)), virtual_time_(virtual_time) {}
    ~WebBackend() override;

    void Open();

    bool RealTime() const override { return !virtual_time_; }
    // Without a real clock there is nothing to pace on: headless reads 0 too.
    pc::Micros NowUs() override { return virtual_time_ ? 0 : RealNowUs(); }
    bool SleepUntil(pc::Micros deadline_us) override;
    void PumpEvents(UserEvents& events) override;
    bool ShowsPictures() const override { return true; }
    void Show(const pc::Picture& picture, const HostView& view) override;
    void ToggleFullscreen() override { PageToggleFullscreen(); }
    void SetMouseCapture(bool captured) override;
    void ShowCursor(bool shown) override { PageShowCursor(shown ? 1 : 0); }
    void Saved(const std::string& path) override { PageSaved(path.c_str()); }
    std::optional<std::string> Screenshot() override;

    // The page's buttons.
    void PageAction(HostAction action) {
        if (virtual_time_) return;
        Queue({.kind = Queued::Kind::Action, .action = action});
    }

private:
    static EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void* self);
    static EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void* self);
    static EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void* self);
    static EM_BOOL OnFocus(int type, const EmscriptenFocusEvent* e, void* self);
    static EM_BOOL OnVisibility(int type, const EmscriptenVisibilityChangeEvent* e, void* self);
    static EM_BOOL OnPointerLock(int type, const EmscriptenPointerlockChangeEvent* e, void* self);
    static EM_BOOL OnPointerLockError(int type, const void* reserved, void* self);

    void Queue(const Queued& q);
    void QueueButton(pc::MouseButtonId button, bool down) {
        Queue({.kind = Queued::Kind::Button, .button = button, .on = down});
    }
    // The picture pixel under a point of the screen element, in CSS pixels.
    void PointerAt(long x, long y);
    void Hidden(bool hidden);
    void YieldIfBusy();

    const std::string program_;
    const bool virtual_time_;
    bool keeps_ = false;
    std::vector<Queued> queue_;
    HostView view_;
    bool view_sent_ = false;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> shown_pixels_;
    std::vector<std::uint8_t> shown_palette_;
    pc::Micros last_yield_us_ = 0;
    bool captured_ = false;
    bool hidden_pause_ = false;
    std::optional<PicturePoint> last_at_;
    // Where the pointer last was over the picture, in CSS pixels: told again in the
    // pixels of a picture of another size.
    std::optional<std::pair<long, long>> last_css_;
    // The touch that is the mouse, while one is down.
    bool touching_ = false;
    long touch_id_ = 0;
    long touch_start_x_ = 0, touch_start_y_ = 0;
    pc::Micros touch_start_us_ = 0;
    bool touch_moved_ = false;
    bool touch_right_ = false;
};

WebBackend* the_page = nullptr;

void WebBackend::Open() {
    the_page = this;
    keeps_ = PageKeeps() != 0;
    last_yield_us_ = RealNowUs();
    if (virtual_time_) return;
    const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(window, this, true, OnKey);
    emscripten_set_keyup_callback(window, this, true, OnKey);
    emscripten_set_mousedown_callback(screen_element, this, true, OnMouse);
    emscripten_set_mousemove_callback(screen_element, this, true, OnMouse);
    emscripten_set_mouseleave_callback(screen_element, this, true, OnMouse);
    // A button let go anywhere is let go.
    emscripten_set_mouseup_callback(window, this, true, OnMouse);
    emscripten_set_touchstart_callback(screen_element, this, true, OnTouch);
    emscripten_set_touchmove_callback(screen_element, this, true, OnTouch);
    emscripten_set_touchend_callback(screen_element, this, true, OnTouch);
    emscripten_set_touchcancel_callback(screen_element, this, true, OnTouch);
    emscripten_set_blur_callback(window, this, true, OnFocus);
    emscripten_set_focus_callback(window, this, true, OnFocus);
    emscripten_set_visibilitychange_callback(this, true, OnVisibility);
    emscripten_set_pointerlockchange_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, true,
                                              OnPointerLock);
    emscripten_set_pointerlockerror_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, true,
                                             OnPointerLockError);
}

WebBackend::~WebBackend() {
    PageClosing();
    if (!virtual_time_) {
        emscripten_html5_remove_all_event_listeners();
        if (captured_) emscripten_exit_pointerlock();
    }
    the_page = nullptr;
}

// ---- the clock ----

bool WebBackend::SleepUntil(pc::Micros deadline_us) {
    const pc::Micros now = RealNowUs();
    if (queue_.empty() && deadline_us > now)
        PageSleep(static_cast<double>(deadline_us + wake_slack_us - now) / 1000.0);
    last_yield_us_ = RealNowUs();
    return !queue_.empty();
}

void WebBackend::YieldIfBusy() {
    const pc::Micros now = RealNowUs();
    if (now - last_yield_us_ < longest_busy_us) return;
    PageYield();
    last_yield_us_ = RealNowUs();
}

// ---- events ----

void WebBackend::Queue(const Queued& q) {
    queue_.push_back(q);
    PageWake();
}

void WebBackend::PumpEvents(UserEvents& events) {
    // A clock catching up computes without sleeping; the page still draws.
    YieldIfBusy();
    if (touching_ && !touch_moved_ && !touch_right_ &&
        RealNowUs() - touch_start_us_ >= long_press_us) {
        touch_right_ = true;
        QueueButton(pc::MouseButtonId::Right, true);
    }
    // What the core does with an event may queue more: take the queue first.
    std::vector<Queued> queued;
    queued.swap(queue_);
    for (const Queued& q : queued) {
        switch (q.kind) {
            case Queued::Kind::Key:
                events.Key(q.key, q.key_action);
                break;
            case Queued::Kind::Button:
                events.Button(q.button, q.on);
                break;
            case Queued::Kind::Pointer:
                events.PointerAt(q.at);
                break;
            case Queued::Kind::Motion:
                events.PointerMotion(q.dx, q.dy);
                break;
            case Queued::Kind::Focus:
                events.Focus(q.on);
                break;
            case Queued::Kind::CaptureEnded:
                events.CaptureEnded();
                break;
            case Queued::Kind::Action:
                events.Action(q.action);
                break;
        }
    }
}

EM_BOOL WebBackend::OnKey(int type, const EmscriptenKeyboardEvent* e, void* self) {
    auto& page = *static_cast<WebBackend*>(self);
    const KeyInfo* key = KeyOfDomCode(e->code);
    if (key == nullptr) return EM_FALSE;
    page.Queue({.kind = Queued::Kind::Key,
                .key = key->usage,
                .key_action = type == EMSCRIPTEN_EVENT_KEYUP ? KeyAction::Up
                              : e->repeat != 0               ? KeyAction::Repeat
                                                             : KeyAction::Down});
    // A key of the PC's keyboard is not the browser's (no scrolling, no focus moves);
    // what the browser keeps for itself it does anyway.
    return EM_TRUE;
}

void WebBackend::PointerAt(long x, long y) {
    last_css_ = {x, y};
    if (width_ == 0) return;
    double css_width = 0, css_height = 0;
    if (emscripten_get_element_css_size(screen_element, &css_width, &css_height) !=
            EMSCRIPTEN_RESULT_SUCCESS ||
        css_width <= 0 || css_height <= 0)
        return;
    const PicturePoint at{
        static_cast<int>(std::floor(static_cast<double>(x) * width_ / css_width)),
        static_cast<int>(std::floor(static_cast<double>(y) * height_ / css_height))};
    if (last_at_ == at) return;
    last_at_ = at;
    Queue({.kind = Queued::Kind::Pointer, .at = at});
}

EM_BOOL WebBackend::OnMouse(int type, const EmscriptenMouseEvent* e, void* self) {
    auto& page = *static_cast<WebBackend*>(self);
    switch (type) {
        case EMSCRIPTEN_EVENT_MOUSEMOVE:
            if (page.captured_) {
                if (e->movementX != 0 || e->movementY != 0)
                    page.Queue({.kind = Queued::Kind::Motion,
                                .dx = static_cast<int>(e->movementX),
                                .dy = static_cast<int>(e->movementY)});
            } else {
                page.PointerAt(e->targetX, e->targetY);
            }
            return EM_TRUE;
        case EMSCRIPTEN_EVENT_MOUSELEAVE:
            if (!page.captured_) {
                page.last_at_.reset();
                page.last_css_.reset();
                page.Queue({.kind = Queued::Kind::Pointer});
            }
            return EM_FALSE;
        case EMSCRIPTEN_EVENT_MOUSEDOWN:
            if (!page.captured_) page.PointerAt(e->targetX, e->targetY);
            if (const auto button = ButtonOf(e->button)) page.QueueButton(*button, true);
            // A press on the picture is the program's (no selection, no focus change).
            return EM_TRUE;
        case EMSCRIPTEN_EVENT_MOUSEUP:
            if (const auto button = ButtonOf(e->button)) page.QueueButton(*button, false);
            return EM_FALSE;
        default:
            return EM_FALSE;
    }
}

// A tap is a click of the left button where it touched; a touch held still is the
// right button, held until it lifts. The first finger down is the mouse.
EM_BOOL WebBackend::OnTouch(int type, const EmscriptenTouchEvent* e, void* self) {
    auto& page = *static_cast<WebBackend*>(self);
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (!t.isChanged) continue;
        if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
            if (page.touching_) continue;
            page.touching_ = true;
            page.touch_id_ = t.identifier;
            page.touch_start_x_ = t.targetX;
            page.touch_start_y_ = t.targetY;
            page.touch_start_us_ = RealNowUs();
            page.touch_moved_ = false;
            page.touch_right_ = false;
            page.PointerAt(t.targetX, t.targetY);
            continue;
        }
        if (!page.touching_ || t.identifier != page.touch_id_) continue;
        if (std::abs(t.targetX - page.touch_start_x_) > long_press_slack_px ||
            std::abs(t.targetY - page.touch_start_y_) > long_press_slack_px)
            page.touch_moved_ = true;
        page.PointerAt(t.targetX, t.targetY);
        if (type == EMSCRIPTEN_EVENT_TOUCHEND || type == EMSCRIPTEN_EVENT_TOUCHCANCEL) {
            page.touching_ = false;
            if (page.touch_right_) {
                page.QueueButton(pc::MouseButtonId::Right, false);
            } else if (type == EMSCRIPTEN_EVENT_TOUCHEND) {
                // The core holds the press for the PC as long as a real one lasts.
                page.QueueButton(pc::MouseButtonId::Left, true);
                page.QueueButton(pc::MouseButtonId::Left, false);
            }
        }
    }
    // No scrolling, zooming or mouse events made up from the touch.
    return EM_TRUE;
}

EM_BOOL WebBackend::OnFocus(int type, const EmscriptenFocusEvent*, void* self) {
    static_cast<WebBackend*>(self)->Queue(
        {.kind = Queued::Kind::Focus, .on = type == EMSCRIPTEN_EVENT_FOCUS});
    return EM_FALSE;
}

EM_BOOL WebBackend::OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* self) {
    static_cast<WebBackend*>(self)->Hidden(e->hidden != 0);
    return EM_FALSE;
}

// A hidden page's timers barely run: the PC pauses rather than catching up later,
// and goes on when the page is seen again, unless the user had paused it.
void WebBackend::Hidden(bool hidden) {
    if (hidden) {
        if (hidden_pause_ || view_.paused) return;
        hidden_pause_ = true;
        Queue({.kind = Queued::Kind::Action,
               .action = HostAction::TogglePause,
               .hidden_pause = true});
        return;
    }
    if (!hidden_pause_) return;
    hidden_pause_ = false;
    // Shown again before the core took the pause: it is not needed.
    auto pending =
        std::find_if(queue_.begin(), queue_.end(), [](const Queued& q) { return q.hidden_pause; });
    if (pending != queue_.end()) {
        queue_.erase(pending);
        return;
    }
    if (view_.paused) PageAction(HostAction::TogglePause);
}

void WebBackend::SetMouseCapture(bool captured) {
    if (captured == captured_) return;
    captured_ = captured;
    last_at_.reset();
    if (captured) {
        // Asked for within the user's gesture that wanted it, as browsers require.
        emscripten_request_pointerlock(screen_element, false);
    } else {
        emscripten_exit_pointerlock();
    }
    PageCaptureChanged(captured ? 1 : 0);
}

EM_BOOL WebBackend::OnPointerLock(int, const EmscriptenPointerlockChangeEvent* e, void* self) {
    auto& page = *static_cast<WebBackend*>(self);
    // The browser let the pointer go by itself (Esc): the core hears of it.
    if (e->isActive == 0 && page.captured_) {
        page.captured_ = false;
        page.last_at_.reset();
        PageCaptureChanged(0);
        page.Queue({.kind = Queued::Kind::CaptureEnded});
    }
    return EM_FALSE;
}

EM_BOOL WebBackend::OnPointerLockError(int, const void*, void* self) {
    auto& page = *static_cast<WebBackend*>(self);
    if (page.captured_) {
        page.captured_ = false;
        PageCaptureChanged(0);
        page.Queue({.kind = Queued::Kind::CaptureEnded});
    }
    return EM_FALSE;
}

std::optional<std::string> WebBackend::Screenshot() {
    const int number = PageScreenshot();
    if (number == 0) return "no picture yet";
    char name[16];
    std::snprintf(name, sizeof name, "-%03d.png", number);
    return "screenshot " + program_ + name;
}

// ---- pictures ----

void WebBackend::Show(const pc::Picture& picture, const HostView& view) {
    if (!view_sent_ || view.message != view_.message || view.title != view_.title ||
        view.paused != view_.paused) {
        PageView(view.message.c_str(), view.title.c_str(), view.paused ? 1 : 0);
        view_sent_ = true;
    }
    view_ = view;
    if (keeps_)
        PageKeep(static_cast<double>(view.refresh), picture.pixels.data(), picture.width,
                 picture.height, picture.palette.data(), static_cast<int>(picture.palette.size()));
    const bool same = picture.width == width_ && picture.height == height_ &&
                      picture.pixels == shown_pixels_ && picture.palette == shown_palette_;
    // The page reads the picture from here until the next one: the shown copy.
    if (!same && picture.width > 0) {
        const bool resized = picture.width != width_ || picture.height != height_;
        width_ = picture.width;
        height_ = picture.height;
        if (resized && !captured_ && last_css_) {
            last_at_.reset();
            PointerAt(last_css_->first, last_css_->second);
        }
        shown_pixels_ = picture.pixels;
        shown_palette_ = picture.palette;
        PagePresent(shown_pixels_.data(), width_, height_, shown_palette_.data(),
                    static_cast<int>(shown_palette_.size()));
    }
    if (virtual_time_) YieldIfBusy();
}

}  // namespace

std::unique_ptr<Backend> OpenWebPage(const std::string& program, const Options&, std::string&) {
    auto page = std::make_unique<WebBackend>(program, PageVirtualTime() != 0);
    page->Open();
    return page;
}

void WebPageEnded(int status) {
    PageEnded(status);
}

}  // namespace host

// The page's buttons for what the core does. Full screen and screenshots after the
// run are the page's own.
namespace {
void Act(host::HostAction action) {
    if (host::the_page != nullptr) host::the_page->PageAction(action);
}
}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE void mode13_pause() {
    Act(host::HostAction::TogglePause);
}
EMSCRIPTEN_KEEPALIVE void mode13_step() {
    Act(host::HostAction::Step);
}
EMSCRIPTEN_KEEPALIVE void mode13_save_run() {
    Act(host::HostAction::SaveRun);
}
EMSCRIPTEN_KEEPALIVE void mode13_slower() {
    Act(host::HostAction::Slower);
}
EMSCRIPTEN_KEEPALIVE void mode13_faster() {
    Act(host::HostAction::Faster);
}
EMSCRIPTEN_KEEPALIVE void mode13_mouse_mode() {
    Act(host::HostAction::MouseMode);
}
}
