// The window backend ties the window's parts together: its clock (window_clock), its
// picture (window_display, picture_scaler), its input (input_translator, scancodes)
// and its hotkeys (hotkeys). The program runs on this thread and SDL is only touched
// inside the PC's calls to the core, which pumps the events here at least every few
// milliseconds.
#define SDL_MAIN_HANDLED
#include "common/host/window/window_host.h"

#include <SDL.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "common/host/window/hotkeys.h"
#include "common/host/window/input_translator.h"
#include "common/host/window/window_clock.h"
#include "common/host/window/window_display.h"
#include "common/host/window/window_manager.h"
#include "common/pc/vga.h"

namespace host {

namespace {

class WindowBackend final : public Backend, private WindowActions {
public:
    explicit WindowBackend(std::string program, MouseMode mouse)
        : program_(std::move(program)), mouse_mode_(mouse) {}

    std::optional<std::string> Open(const Options& options);

    bool RealTime() const override { return true; }
    pc::Micros NowUs() override { return clock_.NowUs(); }
    bool SleepUntil(pc::Micros deadline_us) override { return clock_.SleepUntil(deadline_us); }
    void PumpEvents(HostEvents& events) override;
    bool ShowsPictures() const override { return true; }
    void Show(const pc::Picture& picture, const HostView& view) override;

private:
    void Handle(const SDL_Event& e, HostEvents& events);
    void Flush(HostEvents& events);
    void ToggleFullscreen() override { display_.SetFullscreen(!display_.Fullscreen()); }
    std::string ToggleMouseMode() override;

    // ---- the mouse ----
    bool Seamless() const { return mouse_mode_ == MouseMode::Seamless; }
    // Captures or lets go of the mouse, shows or hides the cursor, as the mode, the
    // program's use of the mouse and the focus want; seamless, the program's pointer
    // goes to the cursor if the cursor is over the window.
    void FollowMouseState();
    void SetCapture(bool on);
    void PointAt(int window_x, int window_y);
    void ShowCursor(bool on);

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
    InputTranslator input_;
    // The PC's input from the events, not yet handed to the core.
    std::vector<pc::InputEvent> translated_;
    std::string title_;
    // What the core last showed: whether the program uses the mouse and its range.
    HostView view_;
    int picture_width_ = 0, picture_height_ = 0;
    MouseMode mouse_mode_;
    bool captured_ = false;
    bool cursor_shown_ = true;
};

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
    return std::nullopt;
}

void WindowBackend::Show(const pc::Picture& picture, const HostView& view) {
    if (view.title != title_) {
        title_ = view.title;
        SDL_SetWindowTitle(display_.Window(), title_.c_str());
    }
    const bool mouse_changed =
        view.mouse_used != view_.mouse_used || view.mouse_left != view_.mouse_left ||
        view.mouse_top != view_.mouse_top || view.mouse_right != view_.mouse_right ||
        view.mouse_bottom != view_.mouse_bottom || picture.width != picture_width_ ||
        picture.height != picture_height_;
    view_ = view;
    picture_width_ = picture.width;
    picture_height_ = picture.height;
    if (mouse_changed) FollowMouseState();
    display_.Show(picture, view.message);
}

// ---- events ----

// Input made while showing a picture (the pointer put where the cursor is) goes first.
void WindowBackend::PumpEvents(HostEvents& events) {
    Flush(events);
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        Handle(e, events);
        Flush(events);
    }
}

void WindowBackend::Flush(HostEvents& events) {
    for (const pc::InputEvent& input : translated_) events.Input(input);
    translated_.clear();
}

void WindowBackend::Handle(const SDL_Event& e, HostEvents& events) {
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
                    FollowMouseState();
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    SetCapture(false);
                    input_.ReleaseAll(translated_);
                    break;
                case SDL_WINDOWEVENT_ENTER:
                case SDL_WINDOWEVENT_LEAVE:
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
            Perform(input_.Key(e.key, translated_), *this, events);
            break;
        case SDL_MOUSEMOTION:
            // Until the program has called the driver the mouse is not its at all.
            if (!view_.mouse_used) break;
            if (Seamless()) {
                PointAt(e.motion.x, e.motion.y);
            } else {
                input_.Motion(e.motion, captured_, translated_);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (!view_.mouse_used) break;
            // Seamless, the buttons are the program's; in capture mode once captured.
            if (input_.Button(e.button, Seamless() || captured_, translated_)) SetCapture(true);
            break;
        default:
            break;
    }
}

// ---- the mouse ----

std::string WindowBackend::ToggleMouseMode() {
    mouse_mode_ = Seamless() ? MouseMode::Capture : MouseMode::Seamless;
    input_.ForgetPoint();
    FollowMouseState();
    std::string message = Seamless() ? "mouse: seamless, the pointer follows the cursor"
                                     : "mouse: captured in the window";
    if (!view_.mouse_used) message += " once the program uses it";
    return message + " (Ctrl+F10 switches)";
}

void WindowBackend::FollowMouseState() {
    const bool focused = (SDL_GetWindowFlags(display_.Window()) & SDL_WINDOW_INPUT_FOCUS) != 0;
    if (!view_.mouse_used) {
        SetCapture(false);
        ShowCursor(true);
        return;
    }
    if (!Seamless()) {
        // Held while the window has the focus; without it, a click in the window (the
        // host's) takes the mouse.
        ShowCursor(true);
        if (focused) SetCapture(true);
        return;
    }
    SetCapture(false);
    int x = 0, y = 0;
    if (SDL_GetMouseFocus() == display_.Window()) {
        SDL_GetMouseState(&x, &y);
        PointAt(x, y);
    } else {
        ShowCursor(true);
    }
}

void WindowBackend::SetCapture(bool on) {
    if (on == captured_) return;
    // Relative mode hides the cursor, keeps it in the window and reports bare motion.
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
    captured_ = on;
}

// Seamless: the program's pointer to the picture pixel under the cursor, and the
// cursor hidden where the program's pointer can follow it (the driver's range). Only
// the graphics picture's pixels are the driver's: in text mode (a help screen, the
// screen a program left) the cursor is the desktop's.
void WindowBackend::PointAt(int window_x, int window_y) {
    if (picture_width_ != pc::screen_width || picture_height_ != pc::screen_height) {
        ShowCursor(true);
        return;
    }
    int width = 0, height = 0;
    SDL_GetWindowSize(display_.Window(), &width, &height);
    const PicturePoint at =
        PicturePixelAt(window_x, window_y, width, height, picture_width_, picture_height_);
    input_.PointTo(at, picture_width_, picture_height_, translated_);
    const bool reachable = at.x >= 0 && at.x < picture_width_ && at.y >= 0 &&
                           at.y < picture_height_ && at.x >= view_.mouse_left &&
                           at.x <= view_.mouse_right && at.y >= view_.mouse_top &&
                           at.y <= view_.mouse_bottom;
    ShowCursor(!reachable);
}

void WindowBackend::ShowCursor(bool on) {
    if (on == cursor_shown_) return;
    SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE);
    cursor_shown_ = on;
}

}  // namespace

std::unique_ptr<Backend> OpenWindow(const std::string& program, const Options& options,
                                    std::string& error) {
    auto window = std::make_unique<WindowBackend>(program, options.mouse);
    if (auto failed = window->Open(options)) {
        error = *failed;
        return nullptr;
    }
    return window;
}

}  // namespace host
