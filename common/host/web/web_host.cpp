// The web page backend. The program runs in a worker of its own (run.js), off the
// page's main thread: its waits are asynchronous sleeps (the build unwinds and rewinds
// the program's stack around them), which end on a timer or as soon as something
// arrives. The main thread passes on what the user did, as messages that run.js hands
// to the mode13_* functions below while the program sleeps: a key by its position,
// which names its USB HID usage; a button; the pointer's place over the picture or a
// locked pointer's motion; a touch; the focus; the page's buttons. They are queued
// here and handed to the core when it pumps; what they mean is the core's. A picture
// that changed goes to the page's drawing worker, which draws the newest at the
// display's own refreshes.
//
// In virtual time (the page's `virtual` setting) the backend has no real clock: the
// core runs the PC as fast as it computes, exactly as headless, sees every refresh,
// and takes no input but its script; the worker still gets the thread now and then.
#include "common/host/web/web_host.h"

#include <emscripten.h>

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
#include "common/host/user_event.h"

namespace host {

namespace {

// ---- the page's side (run.js holds Module.mode13Page) ----

EM_JS(int, PageVirtualTime, (), { return Module.mode13Page.virtualTime ? 1 : 0; });
EM_JS(int, PageKeeps, (), { return Module.mode13Page.keep.size > 0 ? 1 : 0; });
// From here on the page's events reach the backend.
EM_JS(void, PageOpened, (), { Module.mode13Page.opened(); });

// Sleeps up to `ms`; 1 when an event woke it early. The stack is unwound and the
// worker's timer task rewinds it; an event wakes it from a task of its own, after
// the event's message has been handled. Timers count whole milliseconds and would end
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
// Lets the worker handle its messages and comes back at once.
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
// What the core shows around the picture, as HostView holds it.
EM_JS(void, PageView,
      (double refresh, const char* message, const char* program, int paused, int speed_quarters,
       int recording, int replaying, double replay_length, int ended, double newest_refresh,
       int travelled, int rewinding, int taken_over, const char* title),
      {
          Module.mode13Page.view({
              refresh : refresh,
              message : UTF8ToString(message),
              program : UTF8ToString(program),
              paused : paused != 0,
              speed : speed_quarters,
              recording : recording != 0,
              replaying : replaying != 0,
              replayLength : replay_length,
              ended : ended != 0,
              newestRefresh : newest_refresh,
              travelled : travelled != 0,
              rewinding : rewinding != 0,
              takenOver : taken_over != 0,
              title : UTF8ToString(title)
          });
      });
EM_JS(void, PageSaved, (const char* path), { Module.mode13Page.saved(UTF8ToString(path)); });
EM_JS(void, PageShared, (const char* path), { Module.mode13Page.shared(UTF8ToString(path)); });
// The run taken over at `refresh`: the page goes on with it in a run of its own.
EM_JS(void, PageTakeOver, (double refresh, const char* text, int size),
      { Module.mode13Page.takeOver(refresh, text, size); });
EM_JS(void, PageToggleFullscreen, (), { Module.mode13Page.toggleFullscreen(); });
EM_JS(void, PageShowCursor, (int shown), { Module.mode13Page.showCursor(shown != 0); });
// The number of the screenshot offered, or 0 when there is no picture yet.
EM_JS(int, PageScreenshot, (), { return Module.mode13Page.screenshot(); });
// Asks the main thread to lock the pointer to the picture, or to let it go.
EM_JS(void, PageCapture, (int captured), { Module.mode13Page.capture(captured != 0); });
EM_JS(void, PageClosing, (), { Module.mode13Page.closing(); });
EM_JS(void, PageEnded, (int status), { Module.mode13Page.ended(status); });

// A sleep ends this much after its deadline. The PC's clock keeps its own time and
// catches up without sleeping, so a retrace wait woken a little late runs on through
// the moment its picture is taken (1.18 ms later) instead of sleeping again for it:
// one wake of the worker a refresh instead of two, each picture shown a millisecond
// later than its moment, well within a display's refresh.
constexpr pc::Micros wake_slack_us = 1500;
// A view that changes only in a replay's refresh goes to the page at most this often.
constexpr pc::Micros view_interval_us = 250000;
// In virtual time, and while the clock catches up, the worker gets the thread at
// least this often.
constexpr pc::Micros longest_busy_us = 15000;
// A touch held this long without moving is the right button.
constexpr pc::Micros long_press_us = 500000;
// A touch that moves further than this, in CSS pixels, is not a long press.
constexpr double long_press_slack_px = 12;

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

// A point over the picture's element, in CSS pixels from its top-left corner, and the
// element's size then.
struct CssPoint {
    double x = 0, y = 0;
    double width = 0, height = 0;
};

// What the user did, queued for the core's next pump.
struct Queued {
    UserEvent event;
    // A pause the page asked for itself when it was hidden.
    bool hidden_pause = false;
};

// How a touch of the picture goes, as run.js numbers it.
enum class TouchPhase : int { Start = 0, Move = 1, End = 2, Cancel = 3 };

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
    void Shared(const std::string& path) override { PageShared(path.c_str()); }
    std::optional<std::string> Screenshot() override;
    // A worker's programs start their state once: a run taken over goes on in a worker
    // of its own, which replays this one to the refresh and takes it over there.
    bool TakeOverFrom(std::uint64_t refresh, const std::string& run_so_far) override {
        PageTakeOver(static_cast<double>(refresh), run_so_far.data(),
                     static_cast<int>(run_so_far.size()));
        return true;
    }

    // ---- what the main thread passes on ----
    void Key(const char* dom_code, KeyAction action);
    void Button(int button, bool down);
    void PointerAt(const CssPoint& point);
    void PointerLeft();
    void Motion(int dx, int dy);
    void Touch(TouchPhase phase, long id, const CssPoint& point);
    void Focus(bool focused) { Queue({.kind = UserEvent::Kind::Focus, .on = focused}); }
    void Hidden(bool hidden);
    void PointerLockChanged(bool active);
    // The page's buttons.
    void PageAction(HostAction action) {
        Queue({.kind = UserEvent::Kind::Action, .action = action});
    }
    // The timeline: a seek queued and not yet taken gives way to the next.
    void Seek(std::uint64_t refresh) {
        std::erase_if(queue_,
                      [](const Queued& q) { return q.event.kind == UserEvent::Kind::Seek; });
        Queue({.kind = UserEvent::Kind::Seek, .refresh = refresh});
    }

private:
    // A run in virtual time takes no input but its script.
    void Queue(const UserEvent& event, bool hidden_pause = false);
    void QueueButton(pc::MouseButtonId button, bool down) {
        Queue({.kind = UserEvent::Kind::Button, .button = button, .on = down});
    }
    // The picture pixel under the point, told when it changed.
    void Point(const CssPoint& point);
    void YieldIfBusy();

    const std::string program_;
    const bool virtual_time_;
    bool keeps_ = false;
    std::vector<Queued> queue_;
    HostView view_;
    // The view the page was last told, and when.
    HostView sent_view_;
    bool view_sent_ = false;
    pc::Micros view_sent_us_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> shown_pixels_;
    std::vector<std::uint8_t> shown_palette_;
    pc::Micros last_yield_us_ = 0;
    bool captured_ = false;
    bool hidden_pause_ = false;
    std::optional<PicturePoint> last_at_;
    // Where the pointer last was over the picture: told again in the pixels of a
    // picture of another size.
    std::optional<CssPoint> last_css_;
    // The touch that is the mouse, while one is down.
    bool touching_ = false;
    long touch_id_ = 0;
    double touch_start_x_ = 0, touch_start_y_ = 0;
    pc::Micros touch_start_us_ = 0;
    bool touch_moved_ = false;
    bool touch_right_ = false;
};

WebBackend* the_page = nullptr;

void WebBackend::Open() {
    the_page = this;
    keeps_ = PageKeeps() != 0;
    last_yield_us_ = RealNowUs();
    PageOpened();
}

WebBackend::~WebBackend() {
    PageClosing();
    if (captured_) PageCapture(0);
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

void WebBackend::Queue(const UserEvent& event, bool hidden_pause) {
    if (virtual_time_) return;
    queue_.push_back({event, hidden_pause});
    PageWake();
}

void WebBackend::PumpEvents(UserEvents& events) {
    // A clock catching up computes without sleeping; the worker still hears the page.
    YieldIfBusy();
    if (touching_ && !touch_moved_ && !touch_right_ &&
        RealNowUs() - touch_start_us_ >= long_press_us) {
        touch_right_ = true;
        QueueButton(pc::MouseButtonId::Right, true);
    }
    // What the core does with an event may queue more: take the queue first.
    std::vector<Queued> queued;
    queued.swap(queue_);
    for (const Queued& q : queued) Deliver(q.event, events);
}

void WebBackend::Key(const char* dom_code, KeyAction action) {
    const KeyInfo* key = KeyOfDomCode(dom_code);
    if (key == nullptr) return;
    Queue({.kind = UserEvent::Kind::Key, .key = key->usage, .key_action = action});
}

void WebBackend::Button(int button, bool down) {
    if (const auto id = ButtonOf(button)) QueueButton(*id, down);
}

void WebBackend::Point(const CssPoint& point) {
    last_css_ = point;
    if (width_ == 0 || point.width <= 0 || point.height <= 0) return;
    const PicturePoint at{static_cast<int>(std::floor(point.x * width_ / point.width)),
                          static_cast<int>(std::floor(point.y * height_ / point.height))};
    if (last_at_ == at) return;
    last_at_ = at;
    Queue({.kind = UserEvent::Kind::PointerAt, .at = at});
}

void WebBackend::PointerAt(const CssPoint& point) {
    if (!captured_) Point(point);
}

void WebBackend::PointerLeft() {
    if (captured_) return;
    last_at_.reset();
    last_css_.reset();
    Queue({.kind = UserEvent::Kind::PointerAt});
}

void WebBackend::Motion(int dx, int dy) {
    if (captured_ && (dx != 0 || dy != 0))
        Queue({.kind = UserEvent::Kind::PointerMotion, .dx = dx, .dy = dy});
}

// A tap is a click of the left button where it touched; a touch held still is the
// right button, held until it lifts. The first finger down is the mouse.
void WebBackend::Touch(TouchPhase phase, long id, const CssPoint& point) {
    if (phase == TouchPhase::Start) {
        if (touching_) return;
        touching_ = true;
        touch_id_ = id;
        touch_start_x_ = point.x;
        touch_start_y_ = point.y;
        touch_start_us_ = RealNowUs();
        touch_moved_ = false;
        touch_right_ = false;
        Point(point);
        return;
    }
    if (!touching_ || id != touch_id_) return;
    if (std::abs(point.x - touch_start_x_) > long_press_slack_px ||
        std::abs(point.y - touch_start_y_) > long_press_slack_px)
        touch_moved_ = true;
    Point(point);
    if (phase == TouchPhase::End || phase == TouchPhase::Cancel) {
        touching_ = false;
        if (touch_right_) {
            QueueButton(pc::MouseButtonId::Right, false);
        } else if (phase == TouchPhase::End) {
            // The core holds the press for the PC as long as a real one lasts.
            QueueButton(pc::MouseButtonId::Left, true);
            QueueButton(pc::MouseButtonId::Left, false);
        }
    }
}

// A hidden page's timers barely run: the PC pauses rather than catching up later,
// and goes on when the page is seen again, unless the user had paused it.
void WebBackend::Hidden(bool hidden) {
    if (virtual_time_) return;
    if (hidden) {
        if (hidden_pause_ || view_.paused) return;
        hidden_pause_ = true;
        Queue({.kind = UserEvent::Kind::Action, .action = HostAction::TogglePause}, true);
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
    // The main thread asks for the lock within the user's gesture that wanted it, as
    // browsers require: the gesture's activation lasts seconds, the message a moment.
    PageCapture(captured ? 1 : 0);
}

// The browser let the pointer go by itself (Esc), or would not lock it: the core
// hears of it.
void WebBackend::PointerLockChanged(bool active) {
    if (active || !captured_) return;
    captured_ = false;
    last_at_.reset();
    PageCapture(0);
    Queue({.kind = UserEvent::Kind::CaptureEnded});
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
    // A message a picture would keep the page's main thread busy: the page hears of
    // the view at once when more than its refreshes changed or the run stands (a step,
    // a seek, a rewind), and of a replay's refresh moving on in its title a few times a
    // second. The refreshes of a run that goes on are not news: its timeline ends at
    // the newest, where the view of its next pause puts it.
    HostView moved = sent_view_;
    moved.refresh = view.refresh;
    moved.newest_refresh = view.newest_refresh;
    moved.title = view.title;
    const bool only_refreshes = moved == view && view.title == sent_view_.title;
    const bool only_moved = moved == view && !view.paused;
    const pc::Micros now = RealNowUs();
    if (!view_sent_ || (!(only_refreshes && !view.paused) &&
                        (!only_moved || now - view_sent_us_ >= view_interval_us))) {
        PageView(static_cast<double>(view.refresh), view.message.c_str(), view.program.c_str(),
                 view.paused ? 1 : 0, view.speed_quarters, view.recording ? 1 : 0,
                 view.replaying ? 1 : 0, static_cast<double>(view.replay_length),
                 view.ended ? 1 : 0, static_cast<double>(view.newest_refresh),
                 view.travelled ? 1 : 0, view.rewinding ? 1 : 0, view.taken_over ? 1 : 0,
                 view.title.c_str());
        sent_view_ = view;
        view_sent_ = true;
        view_sent_us_ = now;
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
            Point(*last_css_);
        }
        shown_pixels_ = picture.pixels;
        shown_palette_ = picture.palette;
        PagePresent(shown_pixels_.data(), width_, height_, shown_palette_.data(),
                    static_cast<int>(shown_palette_.size()));
    }
    if (virtual_time_) YieldIfBusy();
}

// What run.js passes on names a key by its KeyboardEvent.code, written here.
char key_code_text[64];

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

// What the main thread passes on, called by run.js while the program sleeps. Before the
// backend opens and after it closes there is nothing to tell.
namespace {
host::WebBackend* Page() {
    return host::the_page;
}
void Act(host::HostAction action) {
    if (Page() != nullptr) Page()->PageAction(action);
}
host::CssPoint CssPointOf(double x, double y, double width, double height) {
    return {.x = x, .y = y, .width = width, .height = height};
}
}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE char* mode13_key_code() {
    return host::key_code_text;
}
// 0 down, 1 up, 2 a repeat while held; the key's code in mode13_key_code().
EMSCRIPTEN_KEEPALIVE void mode13_key(int action) {
    host::key_code_text[sizeof host::key_code_text - 1] = '\0';
    if (Page() == nullptr || action < 0 || action > 2) return;
    Page()->Key(host::key_code_text, action == 0   ? host::KeyAction::Down
                                     : action == 1 ? host::KeyAction::Up
                                                   : host::KeyAction::Repeat);
}
// MouseEvent.button: 0 left, 1 middle, 2 right.
EMSCRIPTEN_KEEPALIVE void mode13_button(int button, int down) {
    if (Page() != nullptr) Page()->Button(button, down != 0);
}
EMSCRIPTEN_KEEPALIVE void mode13_pointer(double x, double y, double width, double height) {
    if (Page() != nullptr) Page()->PointerAt(CssPointOf(x, y, width, height));
}
EMSCRIPTEN_KEEPALIVE void mode13_pointer_left() {
    if (Page() != nullptr) Page()->PointerLeft();
}
EMSCRIPTEN_KEEPALIVE void mode13_motion(int dx, int dy) {
    if (Page() != nullptr) Page()->Motion(dx, dy);
}
// phase: 0 start, 1 move, 2 end, 3 cancel; the point over the picture's element.
EMSCRIPTEN_KEEPALIVE void mode13_touch(int phase, int id, double x, double y, double width,
                                       double height) {
    if (Page() == nullptr || phase < 0 || phase > 3) return;
    Page()->Touch(static_cast<host::TouchPhase>(phase), id, CssPointOf(x, y, width, height));
}
EMSCRIPTEN_KEEPALIVE void mode13_focus(int focused) {
    if (Page() != nullptr) Page()->Focus(focused != 0);
}
EMSCRIPTEN_KEEPALIVE void mode13_hidden(int hidden) {
    if (Page() != nullptr) Page()->Hidden(hidden != 0);
}
EMSCRIPTEN_KEEPALIVE void mode13_pointer_lock(int active) {
    if (Page() != nullptr) Page()->PointerLockChanged(active != 0);
}
EMSCRIPTEN_KEEPALIVE void mode13_pause() {
    Act(host::HostAction::TogglePause);
}
EMSCRIPTEN_KEEPALIVE void mode13_step() {
    Act(host::HostAction::Step);
}
EMSCRIPTEN_KEEPALIVE void mode13_save_run() {
    Act(host::HostAction::SaveRun);
}
EMSCRIPTEN_KEEPALIVE void mode13_share_run() {
    Act(host::HostAction::ShareRun);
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
EMSCRIPTEN_KEEPALIVE void mode13_screenshot() {
    Act(host::HostAction::Screenshot);
}
// The timeline: the run paused at that refresh.
EMSCRIPTEN_KEEPALIVE void mode13_seek(double refresh) {
    if (Page() != nullptr && refresh >= 1 && refresh < 9.0e15)
        Page()->Seek(static_cast<std::uint64_t>(refresh));
}
// The timeline's and its buttons' travel in the run's time: 0 one refresh back, 1 back
// while held, 2 forward while held, 3 let go, 4 to power-on, 5 to the newest refresh,
// 6 take the run over from the refresh shown.
EMSCRIPTEN_KEEPALIVE void mode13_travel(int action) {
    static constexpr host::HostAction actions[] = {
        host::HostAction::StepBack,   host::HostAction::Rewind,  host::HostAction::FastForward,
        host::HostAction::TravelStop, host::HostAction::ToStart, host::HostAction::ToNewest,
        host::HostAction::TakeOver};
    if (action >= 0 && action < static_cast<int>(std::size(actions))) Act(actions[action]);
}
}
