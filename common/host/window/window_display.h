// The window and the picture in it: its size, full screen, and each picture drawn at
// 4:3 with black bars, by SDL's accelerated renderer where the GPU is real, else by
// our own scaling straight into the window's surface.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/host/backend.h"
#include "common/host/scale/picture_scaler.h"
#include "common/pc/picture.h"

namespace host {

// The picture pixel under a point of a window of that size, the picture letterboxed
// at 4:3 in it; beyond the picture's edges for a point over the bars around it.
PicturePoint PicturePixelAt(int window_x, int window_y, int window_width, int window_height,
                            int picture_width, int picture_height);

class WindowDisplay {
public:
    WindowDisplay() = default;
    ~WindowDisplay();
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    // Opens the window, `scale` times 320x240 (0: as large as fits the desktop); an
    // error message when it cannot.
    std::optional<std::string> Open(const std::string& title, int scale, bool fullscreen);
    SDL_Window* Window() const { return window_; }

    // The picture, and a one-line message over it (or none); the same picture with
    // another message is drawn again.
    void Show(const pc::Picture& picture, const std::string& message);
    // The window was exposed, resized or its renderer reset: draw again.
    void Invalidate() { dirty_ = true; }
    void SetFullscreen(bool on);
    bool Fullscreen() const { return fullscreen_; }

private:
    enum class RenderPath : std::uint8_t { Surface, Renderer };
    RenderPath ChoosePath();
    bool RendererIsSoftware();
    void DrawOnSurface(const pc::Picture& picture, const std::string& message);
    void DrawWithRenderer(const pc::Picture& picture, const std::string& message);

    SDL_Window* window_ = nullptr;
    RenderPath path_ = RenderPath::Surface;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* picture_texture_ = nullptr;
    SDL_Texture* upscaled_texture_ = nullptr;
    int picture_texture_width_ = 0, picture_texture_height_ = 0;
    int upscaled_width_ = 0, upscaled_height_ = 0;
    PictureScaler scaler_;
    std::vector<std::uint32_t> colours_;
    pc::Picture shown_;
    std::string shown_message_;
    bool dirty_ = true;
    bool fullscreen_ = false;
    // Without a window manager the window covers the screen by itself, and goes
    // back to this place and size.
    bool managed_ = true;
    SDL_Rect windowed_{};
};

}  // namespace host
