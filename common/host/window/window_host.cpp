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

namespace host {

namespace {

class WindowBackend final : public Backend, private WindowActions {
public:
    explicit WindowBackend(std::string program) : program_(std::move(program)) {}

    std::optional<std::string> Open(const Options& options);

    bool RealTime() const override { return true; }
    pc::Micros NowUs() override { return clock_.NowUs(); }
    bool SleepUntil(pc::Micros deadline_us) override { return clock_.SleepUntil(deadline_us); }
    void PumpEvents(HostEvents& events) override;
    bool ShowsPictures() const override { return true; }
    void Show(const pc::Picture& picture, const HostView& view) override;

private:
    void Handle(const SDL_Event& e, HostEvents& events);
    void SetCapture(bool on);
    void ToggleFullscreen() override { display_.SetFullscreen(!display_.Fullscreen()); }
    void ToggleMouseCapture() override {
        capture_wanted_ = !captured_;
        SetCapture(capture_wanted_);
    }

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
    std::vector<pc::InputEvent> translated_;
    std::string title_;
    bool capture_wanted_ = true;
    bool captured_ = false;
};

std::optional<std::string> WindowBackend::Open(const Options& options) {
    // The window surface is then the display server's own shared image, not a
    // texture drawn by a renderer (which on a software OpenGL costs far more).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    const bool driver_chosen = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
#if defined(__unix__) && !defined(__APPLE__)
    // Without either display server there is nothing to show a window on (and
    // trying each would only print their complaints).
    if (!driver_chosen && SDL_getenv("DISPLAY") == nullptr &&
        SDL_getenv("WAYLAND_DISPLAY") == nullptr)
        return std::string("no display to open a window on (DISPLAY is not set)");
#endif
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
    display_.Show(picture, view.message);
}

// ---- events ----

void WindowBackend::PumpEvents(HostEvents& events) {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) Handle(e, events);
}

void WindowBackend::Handle(const SDL_Event& e, HostEvents& events) {
    translated_.clear();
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
                    if (capture_wanted_) SetCapture(true);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    SetCapture(false);
                    input_.ReleaseAll(translated_);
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
            input_.Motion(e.motion, captured_, translated_);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (input_.Button(e.button, captured_, translated_)) {
                capture_wanted_ = true;
                SetCapture(true);
            }
            break;
        default:
            break;
    }
    for (const pc::InputEvent& input : translated_) events.Input(input);
}

void WindowBackend::SetCapture(bool on) {
    if (on == captured_) return;
    // Relative mode hides the cursor, keeps it in the window and reports bare motion.
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
    captured_ = on;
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
