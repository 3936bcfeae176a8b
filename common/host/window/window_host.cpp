// The window host: an SDL2 window whose events become the PC's keyboard and mouse
// input, the PC's clock on the host's monotonic clock, and each refresh's picture
// shown at 4:3.
//
// The program runs on this thread and SDL is only touched inside the PC's calls to
// its host: every wait sleeps on the window's event queue, and a program that never
// waits still has its window pumped from the clock reads of its PC calls.
#define SDL_MAIN_HANDLED
#include "common/host/window/window_host.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "common/host/png_writer.h"
#include "common/host/window/input_translator.h"
#include "common/host/window/picture_scaler.h"
#include "common/host/window/window_manager.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
using pc::Micros;

// A program that computes without waiting still has its events read this often.
constexpr auto pump_interval = std::chrono::milliseconds(4);
// The event queue's wait has millisecond steps; the last stretch of a sleep is slept
// with the finer system sleep so that a wait ends on the retrace it waits for.
constexpr Micros coarse_wait_margin_us = 500;
constexpr Micros fine_sleep_below_us = 1500;
// The window's size as a multiple of the 4:3 picture's 320x240.
constexpr int window_unit_width = 320;
constexpr int window_unit_height = 240;
// The size picked without --scale leaves a tenth of the desktop free.
constexpr int desktop_share_percent = 90;
// Renderer path: the picture is first enlarged by whole pixels, at most this much,
// then filtered down into the 4:3 rectangle.
constexpr int max_integer_upscale = 8;
// While the clock catches up, a picture is still shown this often.
constexpr Micros behind_show_interval_us = 50000;

enum class RenderPath : std::uint8_t { Surface, Renderer };

// OpenGL's GL_RENDERER, through the renderer's current context.
constexpr unsigned gl_renderer_name = 0x1F01;

bool SoftwareRasterizer(std::string_view gl_renderer) {
    for (std::string_view s : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SWR"})
        if (gl_renderer.find(s) != std::string_view::npos) return true;
    return false;
}

// Linux gives every GPU a render node; without one OpenGL could only be software,
// and starting it merely to find that out costs a tenth of a second.
bool GpuDevicePresent() {
#if defined(__linux__)
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
#else
    return true;
#endif
}

class WindowHost final : public pc::HostLink {
public:
    WindowHost(const std::string& name, const Options& options, pc::Pc& pc, PictureOutputs& outputs)
        : name_(name), options_(options), pc_(pc), outputs_(outputs), base_us_(pc.Now()) {
        if (!options.record.empty()) recording_path_ = options.record;
    }
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // An error message when no window can be opened.
    std::optional<std::string> Open();

    Micros HostTimeUs(Micros pc_now) override;
    Micros SleepUntil(Micros t) override;
    void Refresh(std::uint64_t refresh, const pc::Pc& pc) override;
    void StandardOutput(std::string_view bytes) override {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
    void StandardError(std::string_view bytes) override {
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    }

private:
    Micros NowUs() const { return ToUs(Clock::now()); }
    Micros ToUs(Clock::time_point t) const {
        return base_us_ +
               static_cast<Micros>(
                   std::chrono::duration_cast<std::chrono::microseconds>(t - start_).count());
    }
    RenderPath ChoosePath();
    bool RendererIsSoftware();

    // Event handling; each returns whether it posted input to the PC.
    bool PumpEvents();
    bool Handle(const SDL_Event& e);
    bool PostInput();
    void Do(Hotkey hotkey);

    void SetCapture(bool on);
    void SetFullscreen(bool on);
    void Screenshot();
    void ToggleRecording();
    std::string FreeName(const char* extension) const;
    void Say(const std::string& line) const {
        std::fprintf(stderr, "%s: %s\n", name_.c_str(), line.c_str());
    }

    void Show(const Picture& picture);
    void DrawOnSurface(const Picture& picture);
    void DrawWithRenderer(const Picture& picture);

    std::string name_;
    const Options& options_;
    pc::Pc& pc_;
    PictureOutputs& outputs_;
    const Micros base_us_;
    // The PC's clock runs from here; set again once the window is open, so that
    // the time it took to open does not pass on the PC in one step.
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_pump_ = start_;
    bool sdl_started_ = false;

    SDL_Window* window_ = nullptr;
    RenderPath path_ = RenderPath::Surface;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* picture_texture_ = nullptr;
    SDL_Texture* upscaled_texture_ = nullptr;
    int picture_texture_width_ = 0, picture_texture_height_ = 0;
    int upscaled_width_ = 0, upscaled_height_ = 0;
    PictureScaler scaler_;
    std::vector<std::uint32_t> colours_;
    Picture shown_;
    Micros last_show_us_ = 0;
    bool dirty_ = true;
    bool fullscreen_ = false;
    // Without a window manager the window covers the screen by itself, and goes
    // back to this place and size.
    bool managed_ = true;
    SDL_Rect windowed_{};

    InputTranslator input_;
    std::vector<pc::InputEvent> pending_;
    bool capture_wanted_ = true;
    bool captured_ = false;

    std::string recording_path_;
};

WindowHost::~WindowHost() {
    if (picture_texture_ != nullptr) SDL_DestroyTexture(picture_texture_);
    if (upscaled_texture_ != nullptr) SDL_DestroyTexture(upscaled_texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (sdl_started_) SDL_Quit();
}

std::optional<std::string> WindowHost::Open() {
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
    sdl_started_ = true;
    // SDL falls back on drivers that draw into memory only.
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (!driver_chosen && (driver == "offscreen" || driver == "dummy" || driver == "evdev"))
        return std::string("no display to open a window on");

    int scale = options_.scale;
    if (scale <= 0) {
        SDL_Rect usable{0, 0, 1024, 768};
        SDL_GetDisplayUsableBounds(0, &usable);
        scale = std::min(usable.w * desktop_share_percent / 100 / window_unit_width,
                         usable.h * desktop_share_percent / 100 / window_unit_height);
        scale = std::max(scale, 1);
    }
    window_ = SDL_CreateWindow(name_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               scale * window_unit_width, scale * window_unit_height,
                               SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) return std::string("cannot open a window (") + SDL_GetError() + ")";
    SDL_SetWindowMinimumSize(window_, window_unit_width / 2, window_unit_height / 2);
    SDL_StopTextInput();
    path_ = ChoosePath();
    managed_ = HasWindowManager(window_);
    if (options_.fullscreen) SetFullscreen(true);
    start_ = last_pump_ = Clock::now();
    return std::nullopt;
}

// An accelerated renderer where the GPU is real; else our own scaling into the
// window surface, which costs a small fraction of a software OpenGL renderer.
RenderPath WindowHost::ChoosePath() {
    const char* forced = SDL_getenv("MODE13_RENDER");
    const std::string_view want = forced != nullptr ? forced : "";
    if (want == "surface") return RenderPath::Surface;
    if (want != "renderer" && !GpuDevicePresent()) return RenderPath::Surface;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ == nullptr) return RenderPath::Surface;
    if (want != "renderer" && RendererIsSoftware()) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        return RenderPath::Surface;
    }
    return RenderPath::Renderer;
}

bool WindowHost::RendererIsSoftware() {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) != 0) return true;
    const std::string_view driver = info.name != nullptr ? info.name : "";
    if (driver == "software") return true;
    if (!driver.starts_with("opengl")) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr || SDL_GL_GetCurrentContext() == nullptr) return true;
    const unsigned char* name = get_string(gl_renderer_name);
    if (name == nullptr) return true;
    return SoftwareRasterizer(reinterpret_cast<const char*>(name));
}

// ---- the clock ----

Micros WindowHost::HostTimeUs(Micros) {
    const Clock::time_point now = Clock::now();
    if (now - last_pump_ >= pump_interval) {
        last_pump_ = now;
        PumpEvents();
    }
    return ToUs(now);
}

Micros WindowHost::SleepUntil(Micros t) {
    for (;;) {
        const Micros now = NowUs();
        // Reaching t exactly, never past it: a wait for the retrace must see it.
        if (now >= t) return t;
        const Micros left = t - now;
        if (left < fine_sleep_below_us) {
            std::this_thread::sleep_until(start_ + std::chrono::microseconds(t - base_us_));
            continue;
        }
        SDL_Event e;
        bool posted = false;
        if (SDL_WaitEventTimeout(&e, static_cast<int>((left - coarse_wait_margin_us) / 1000)) !=
            0) {
            posted = Handle(e);
            posted = PumpEvents() || posted;
        }
        last_pump_ = Clock::now();
        if (posted) return std::min(NowUs(), t);
    }
}

// ---- events ----

bool WindowHost::PumpEvents() {
    bool posted = false;
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) posted = Handle(e) || posted;
    return posted;
}

// Input of the host's events so far, at the host's time now.
bool WindowHost::PostInput() {
    if (pending_.empty()) return false;
    const Micros now = NowUs();
    for (pc::InputEvent& e : pending_) {
        e.time_us = now;
        pc_.Post(e);
    }
    pending_.clear();
    return true;
}

bool WindowHost::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            throw pc::ProgramEnd{0};
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    throw pc::ProgramEnd{0};
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    if (capture_wanted_) SetCapture(true);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    SetCapture(false);
                    input_.ReleaseAll(pending_);
                    break;
                default:
                    dirty_ = true;  // shown, exposed, resized, restored: draw again
                    break;
            }
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            dirty_ = true;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            Do(input_.Key(e.key, pending_));
            break;
        case SDL_MOUSEMOTION:
            input_.Motion(e.motion, captured_, pending_);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (input_.Button(e.button, captured_, pending_)) {
                capture_wanted_ = true;
                SetCapture(true);
            }
            break;
        default:
            break;
    }
    return PostInput();
}

void WindowHost::Do(Hotkey hotkey) {
    switch (hotkey) {
        case Hotkey::None:
            break;
        case Hotkey::FullScreen:
            SetFullscreen(!fullscreen_);
            break;
        case Hotkey::Screenshot:
            Screenshot();
            break;
        case Hotkey::Recording:
            ToggleRecording();
            break;
        case Hotkey::MouseCapture:
            capture_wanted_ = !captured_;
            SetCapture(capture_wanted_);
            break;
    }
}

// ---- hotkeys ----

void WindowHost::SetCapture(bool on) {
    if (on == captured_) return;
    // Relative mode hides the cursor, keeps it in the window and reports bare motion.
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
    captured_ = on;
}

void WindowHost::SetFullscreen(bool on) {
    if (on == fullscreen_) return;
    fullscreen_ = on;
    dirty_ = true;
    if (managed_) {
        // The desktop's own full screen: no mode switch, the picture letterboxed.
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return;
    }
    if (on) {
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        SDL_Rect screen{0, 0, windowed_.w, windowed_.h};
        SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &screen);
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, screen.x, screen.y);
        SDL_SetWindowSize(window_, screen.w, screen.h);
    } else {
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
}

std::string WindowHost::FreeName(const char* extension) const {
    for (int n = 1;; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "-%03d", n);
        std::string candidate = name_ + number + extension;
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec) && !ec) return candidate;
    }
}

void WindowHost::Screenshot() {
    const Picture& picture = outputs_.Latest();
    if (picture.width == 0) return;
    const std::string path = FreeName(".png");
    if (auto error = WritePng(path, picture)) {
        Say(*error);
        return;
    }
    Say("screenshot " + path);
}

void WindowHost::ToggleRecording() {
    GifRecorder& recorder = outputs_.Recorder();
    if (recorder.IsOpen()) {
        auto error = recorder.Close();
        Say(error ? *error : "recorded " + recording_path_);
        return;
    }
    recording_path_ = FreeName(".gif");
    if (auto error = recorder.Open(recording_path_)) {
        Say(*error);
        return;
    }
    Say("recording to " + recording_path_ + " (Ctrl+F7 ends it)");
}

// ---- pictures ----

void WindowHost::Refresh(std::uint64_t refresh, const pc::Pc& pc) {
    outputs_.Refresh(refresh, pc);
    if (options_.frames && refresh >= *options_.frames) {
        std::fprintf(stderr, "stopped after refresh %llu\n",
                     static_cast<unsigned long long>(refresh));
        throw pc::ProgramEnd{0};
    }
    // A clock that has fallen behind the host catches up without drawing what is
    // already past; but a display slower than the refresh still shows a picture
    // now and then.
    const Micros now = NowUs();
    if (now > pc.Now() + pc::refresh_period_us && now < last_show_us_ + behind_show_interval_us)
        return;
    last_show_us_ = now;
    Show(outputs_.Latest());
}

void WindowHost::Show(const Picture& picture) {
    if (picture.width == 0) return;
    if (!dirty_ && picture.width == shown_.width && picture.height == shown_.height &&
        picture.pixels == shown_.pixels && picture.palette == shown_.palette)
        return;
    if (path_ == RenderPath::Surface) {
        DrawOnSurface(picture);
    } else {
        DrawWithRenderer(picture);
    }
    shown_.width = picture.width;
    shown_.height = picture.height;
    shown_.pixels = picture.pixels;
    shown_.palette = picture.palette;
    dirty_ = false;
}

void WindowHost::DrawOnSurface(const Picture& picture) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    SDL_Surface* target = surface;
    SDL_Surface* converted = nullptr;
    if (surface->format->BytesPerPixel != 4) {
        converted =
            SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
        if (converted == nullptr) return;
        target = converted;
    }
    const std::size_t count = picture.palette.size() / 3;
    colours_.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        colours_[i] = SDL_MapRGB(target->format, picture.palette[3 * i], picture.palette[3 * i + 1],
                                 picture.palette[3 * i + 2]);
    const std::uint32_t black = SDL_MapRGB(target->format, 0, 0, 0);
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    auto* pixels = static_cast<std::uint32_t*>(target->pixels);
    // Text's strokes are one pixel wide and would come out one or two pixels wide
    // by nearest pixels; it changes seldom, so it gets the filtered scale. Graphics
    // pictures change every refresh and are enlarged nearest, at a fraction of the cost.
    const bool eight_bit_components =
        SDL_PIXELLAYOUT(target->format->format) == SDL_PACKEDLAYOUT_8888;
    if (picture.width != pc::screen_width && eight_bit_components) {
        scaler_.DrawSoftened(picture, colours_, black, pixels, target->w, target->h,
                             target->pitch / 4);
    } else {
        scaler_.Draw(picture, colours_, black, pixels, target->w, target->h, target->pitch / 4);
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (converted != nullptr) {
        SDL_BlitSurface(converted, nullptr, surface, nullptr);
        SDL_FreeSurface(converted);
    }
    SDL_UpdateWindowSurface(window_);
}

void WindowHost::DrawWithRenderer(const Picture& picture) {
    if (picture_texture_ == nullptr || picture_texture_width_ != picture.width ||
        picture_texture_height_ != picture.height) {
        if (picture_texture_ != nullptr) SDL_DestroyTexture(picture_texture_);
        picture_texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              picture.width, picture.height);
        if (picture_texture_ == nullptr) return;
        SDL_SetTextureScaleMode(picture_texture_, SDL_ScaleModeNearest);
        picture_texture_width_ = picture.width;
        picture_texture_height_ = picture.height;
    }
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(picture_texture_, nullptr, &locked, &pitch) != 0) return;
    const std::size_t count = picture.palette.size() / 3;
    colours_.resize(256, 0xFF000000u);
    for (std::size_t i = 0; i < count && i < 256; ++i)
        colours_[i] = 0xFF000000u | (static_cast<std::uint32_t>(picture.palette[3 * i]) << 16) |
                      (static_cast<std::uint32_t>(picture.palette[3 * i + 1]) << 8) |
                      picture.palette[3 * i + 2];
    for (int y = 0; y < picture.height; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked) + y * pitch);
        const std::uint8_t* source =
            picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
        for (int x = 0; x < picture.width; ++x) row[x] = colours_[source[x]];
    }
    SDL_UnlockTexture(picture_texture_);

    int output_width = 0, output_height = 0;
    SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
    const ScreenRect rect = Letterbox(output_width, output_height);
    const SDL_Rect destination{rect.x, rect.y, rect.width, rect.height};
    // Whole-pixel enlargement first, so the filtered scale to 4:3 only softens the
    // seams between enlarged pixels and the picture stays crisp.
    const int kx =
        std::clamp((rect.width + picture.width - 1) / picture.width, 1, max_integer_upscale);
    const int ky =
        std::clamp((rect.height + picture.height - 1) / picture.height, 1, max_integer_upscale);
    SDL_Texture* source = picture_texture_;
    if (SDL_RenderTargetSupported(renderer_) == SDL_TRUE) {
        if (upscaled_texture_ == nullptr || upscaled_width_ != picture.width * kx ||
            upscaled_height_ != picture.height * ky) {
            if (upscaled_texture_ != nullptr) SDL_DestroyTexture(upscaled_texture_);
            upscaled_width_ = picture.width * kx;
            upscaled_height_ = picture.height * ky;
            upscaled_texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  upscaled_width_, upscaled_height_);
            if (upscaled_texture_ != nullptr)
                SDL_SetTextureScaleMode(upscaled_texture_, SDL_ScaleModeLinear);
        }
        if (upscaled_texture_ != nullptr &&
            SDL_SetRenderTarget(renderer_, upscaled_texture_) == 0) {
            SDL_RenderCopy(renderer_, picture_texture_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            source = upscaled_texture_;
        }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source, nullptr, &destination);
    SDL_RenderPresent(renderer_);
}

}  // namespace

int RunInWindow(const std::string& name, const Options& options, pc::Pc& pc,
                PictureOutputs& outputs, ProgramEntry program) {
    WindowHost window(name, options, pc, outputs);
    if (auto error = window.Open()) {
        std::fprintf(stderr, "%s: %s; to run without a window, use --headless\n", name.c_str(),
                     error->c_str());
        return 1;
    }
    outputs.KeepLatest(true);
    struct Attached {
        pc::Pc& pc;
        ~Attached() { pc.Attach(nullptr); }
    } attached{pc};
    pc.Attach(&window);
    return RunOnPc(program);
}

}  // namespace host
