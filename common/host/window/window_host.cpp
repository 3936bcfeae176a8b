// The window backend ties the window's parts together: its clock (window_clock) and
// its picture (window_display, picture_scaler), and it reports what the user did: keys
// by their scancodes, which are USB HID usages, the buttons, the pointer's place over
// the picture or a captured mouse's motion, the focus and closing. What any of that
// means is the core's. SDL is touched only on the thread that opened the window, which
// serves it while the program runs on a thread of its own (BackendBridge); only Wake
// comes from another.
#define SDL_MAIN_HANDLED
#include "common/host/window/window_host.h"

#include <SDL.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "common/host/window/window_clock.h"
#include "common/host/window/window_display.h"
#include "common/host/window/window_manager.h"

namespace host {

namespace {

std::optional<pc::MouseButtonId> ButtonOf(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return pc::MouseButtonId::Left;
        case SDL_BUTTON_RIGHT:
            return pc::MouseButtonId::Right;
        case SDL_BUTTON_MIDDLE:
            return pc::MouseButtonId::Middle;
        default:
            return std::nullopt;
    }
}

// A title that changes only in a replay's refresh is set at most this often.
constexpr pc::Micros title_interval_us = 250'000;

class WindowBackend final : public Backend {
public:
    explicit WindowBackend(std::string program) : program_(std::move(program)) {}
    ~WindowBackend() override;

    std::optional<std::string> Open(const Options& options);

    bool RealTime() const override { return true; }
    pc::Micros NowUs() override { return clock_.NowUs(); }
    bool SleepUntil(pc::Micros deadline_us) override { return clock_.SleepUntil(deadline_us); }
    void PumpEvents(UserEvents& events) override;
    bool ShowsPictures() const override { return true; }
    void Show(const pc::Picture& picture, const HostView& view) override;
    void ToggleFullscreen() override { display_.SetFullscreen(!display_.Fullscreen()); }
    void SetMouseCapture(bool captured) override;
    void ShowCursor(bool shown) override;
    void Wake() override;

private:
    void Handle(const SDL_Event& e, UserEvents& events);
    // Where the cursor is over the picture, or nothing when it is not over the window.
    std::optional<PicturePoint> PointerAt(int window_x, int window_y) const;
    std::optional<PicturePoint> PointerNow() const;

    // SDL's video stays up until the window's parts are gone.
    struct SdlVideo {
        bool started = false;
        SdlVideo() = default;
        SdlVideo(const SdlVideo&) = delete;
        SdlVideo& operator=(const SdlVideo&) = delete;
        ~SdlVideo() {
            if (started) SDL_Quit();
        }
    };

    std::string program_;
    SdlVideo sdl_;
    WindowClock clock_;
    WindowDisplay display_;
    // The view whose title the window shows, and when it was set.
    HostView title_view_;
    pc::Micros title_set_us_ = 0;
    int picture_width_ = 0, picture_height_ = 0;
    bool captured_ = false;
    bool cursor_shown_ = true;
    bool focus_reported_ = false;
    // The pointer's place is reported again at the next pump: the picture it is over
    // changed size, or a capture let it go.
    bool report_pointer_ = true;
    // The refreshes whose pictures were shown, and the first and last of them: what a
    // benchmark reads (MODE13_SHOW_COUNT=1) to see that none was left out to catch up.
    std::uint64_t shown_ = 0, first_shown_ = 0, last_shown_ = 0;
};

WindowBackend::~WindowBackend() {
    const char* count = SDL_getenv("MODE13_SHOW_COUNT");
    if (count == nullptr || std::string_view(count) != "1") return;
    std::fprintf(stderr, "%s: showed %llu pictures of the refreshes %llu-%llu\n", program_.c_str(),
                 static_cast<unsigned long long>(shown_),
                 static_cast<unsigned long long>(first_shown_),
                 static_cast<unsigned long long>(last_shown_));
}

std::optional<std::string> WindowBackend::Open(const Options& options) {
    // The window surface is then the display server's own shared image, not a
    // texture drawn by a renderer (which on a software OpenGL costs far more).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // SDL would turn SIGINT and SIGTERM into a quiet quit; the host ends the run on them
    // itself, with the signal's exit status.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const bool driver_chosen = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
#if defined(__unix__) && !defined(__APPLE__)
    // Without either display server there is nothing to show a window on (and
    // trying each would only print their complaints).
    if (!driver_chosen && SDL_getenv("DISPLAY") == nullptr &&
        SDL_getenv("WAYLAND_DISPLAY") == nullptr)
        return std::string("no display to open a window on (DISPLAY is not set)");
#endif
    ForgiveMessagesToClosedWindows();
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return std::string("cannot open a window (") + SDL_GetError() + ")";
    sdl_.started = true;
    // SDL falls back on drivers that draw into memory only.
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (!driver_chosen && (driver == "offscreen" || driver == "dummy" || driver == "evdev"))
        return std::string("no display to open a window on");

    if (auto error = display_.Open(program_, options.scale, options.fullscreen)) return error;
    SDL_StopTextInput();
    clock_.Start(DisplayConnection(display_.Window()));
    return std::nullopt;
}

void WindowBackend::Show(const pc::Picture& picture, const HostView& view) {
    if (view.title != title_view_.title) {
        // A replay's refresh moves on every picture; the title follows it a few times a
        // second, and at once for anything else.
        HostView moved = title_view_;
        moved.refresh = view.refresh;
        moved.message = view.message;
        moved.title = view.title;
        const bool only_moved = moved == view && !view.paused;
        const pc::Micros now = clock_.NowUs();
        if (!only_moved || now - title_set_us_ >= title_interval_us) {
            title_view_ = view;
            title_set_us_ = now;
            SDL_SetWindowTitle(display_.Window(), view.title.c_str());
        }
    }
    if (picture.width != picture_width_ || picture.height != picture_height_)
        report_pointer_ = true;
    picture_width_ = picture.width;
    picture_height_ = picture.height;
    if (view.refresh > last_shown_) {
        if (first_shown_ == 0) first_shown_ = view.refresh;
        last_shown_ = view.refresh;
        ++shown_;
    }
    display_.Show(picture, view.message);
}

// ---- events ----

void WindowBackend::PumpEvents(UserEvents& events) {
    if (!focus_reported_) {
        focus_reported_ = true;
        events.Focus((SDL_GetWindowFlags(display_.Window()) & SDL_WINDOW_INPUT_FOCUS) != 0);
    }
    if (report_pointer_ && picture_width_ > 0) {
        report_pointer_ = false;
        if (!captured_) events.PointerAt(PointerNow());
    }
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) Handle(e, events);
}

std::optional<PicturePoint> WindowBackend::PointerAt(int window_x, int window_y) const {
    if (picture_width_ <= 0 || picture_height_ <= 0) return std::nullopt;
    int width = 0, height = 0;
    SDL_GetWindowSize(display_.Window(), &width, &height);
    return PicturePixelAt(window_x, window_y, width, height, picture_width_, picture_height_);
}

std::optional<PicturePoint> WindowBackend::PointerNow() const {
    if (SDL_GetMouseFocus() != display_.Window()) return std::nullopt;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    return PointerAt(x, y);
}

void WindowBackend::Handle(const SDL_Event& e, UserEvents& events) {
    switch (e.type) {
        case SDL_QUIT:
            events.Close();
            return;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    events.Close();
                    return;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    focus_reported_ = true;
                    events.Focus(e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
                    break;
                case SDL_WINDOWEVENT_ENTER:
                    if (!captured_) events.PointerAt(PointerNow());
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    if (!captured_) events.PointerAt(std::nullopt);
                    break;
                default:
                    display_.Invalidate();  // shown, exposed, resized, restored: draw again
                    break;
            }
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            display_.Invalidate();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            events.Key(static_cast<KeyUsage>(e.key.keysym.scancode),
                       e.type == SDL_KEYUP ? KeyAction::Up
                       : e.key.repeat != 0 ? KeyAction::Repeat
                                           : KeyAction::Down);
            break;
        case SDL_MOUSEMOTION:
            if (captured_) {
                events.PointerMotion(e.motion.xrel, e.motion.yrel);
            } else {
                events.PointerAt(PointerAt(e.motion.x, e.motion.y));
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (const std::optional<pc::MouseButtonId> button = ButtonOf(e.button.button))
                events.Button(*button, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        default:
            break;
    }
}

// ---- what the core asks ----

void WindowBackend::SetMouseCapture(bool captured) {
    if (captured == captured_) return;
    // Relative mode hides the cursor, keeps it in the window and reports bare motion.
    SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
    captured_ = captured;
    if (!captured) report_pointer_ = true;
}

void WindowBackend::Wake() {
    clock_.Wake();
}

void WindowBackend::ShowCursor(bool shown) {
    if (shown == cursor_shown_) return;
    SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
    cursor_shown_ = shown;
}

}  // namespace

std::unique_ptr<Backend> OpenWindow(const std::string& program, const Options& options,
                                    std::string& error) {
    auto window = std::make_unique<WindowBackend>(program);
    if (auto failed = window->Open(options)) {
        error = *failed;
        return nullptr;
    }
    return window;
}

}  // namespace host
