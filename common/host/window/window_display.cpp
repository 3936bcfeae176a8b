// The window's pictures, enlarged by whole pixels and then filtered, so that only the
// seams between enlarged pixels are softened: no row or column of the picture is drawn
// taller or wider than its neighbours, and every stroke of text looks equally wide.
#include "common/host/window/window_display.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "common/host/window/message_band.h"
#include "common/host/window/window_manager.h"

namespace host {

namespace {

// The window's size as a multiple of the 4:3 picture's 320x240.
constexpr int window_unit_width = 320;
constexpr int window_unit_height = 240;
// The size picked without --scale leaves a tenth of the desktop free.
constexpr int desktop_share_percent = 90;
// Renderer path: the picture is first enlarged by whole pixels, at most this much,
// then filtered down into the 4:3 rectangle.
constexpr int max_integer_upscale = 8;

// OpenGL's GL_RENDERER, through the renderer's current context.
constexpr unsigned gl_renderer_name = 0x1F01;

// The message band's light text on dark grey.
constexpr std::uint8_t band_grey = 24;
constexpr std::uint8_t text_grey = 232;

// Looks for the names anywhere in the text, since drivers add details such as versions around
// them.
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
    // With the error code passed, a missing /dev/dri yields an empty listing instead of an
    // exception, and so counts as no GPU.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
#else
    // Elsewhere there is nothing to look at beforehand, so the decision is left to
    // RendererIsSoftware once a renderer exists.
    return true;
#endif
}

// a / b rounded towards minus infinity, for b > 0.
long FloorDivide(long a, long b) {
    // Plain division rounds towards zero and would turn -1 / 3 into 0; here it is -((1 + 2) / 3) =
    // -1.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

// Points in the bars are not clamped: they come out negative or at least as large as the picture,
// so a caller can tell them from picture pixels. With a rectangle 960 wide at x = 40 and a picture
// 320 wide, window x 43 gives 3 * 320 / 960 = 1, and 39 gives -1 rather than the edge pixel 0.
PicturePoint PicturePixelAt(int window_x, int window_y, int window_width, int window_height,
                            int picture_width, int picture_height) {
    const ScreenRect rect = Letterbox(window_width, window_height);
    // Also keeps the divisions below from dividing by zero.
    if (rect.width == 0 || rect.height == 0) return {-1, -1};
    return {static_cast<int>(
                FloorDivide(static_cast<long>(window_x - rect.x) * picture_width, rect.width)),
            static_cast<int>(
                FloorDivide(static_cast<long>(window_y - rect.y) * picture_height, rect.height))};
}

// The order matters: textures belong to the renderer, which frees those left when it goes, and the
// renderer belongs to the window.
WindowDisplay::~WindowDisplay() {
    if (picture_texture_ != nullptr) SDL_DestroyTexture(picture_texture_);
    if (upscaled_texture_ != nullptr) SDL_DestroyTexture(upscaled_texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
}

std::optional<std::string> WindowDisplay::Open(const std::string& title, int scale,
                                               bool fullscreen) {
    // These values stand in when SDL cannot report the desktop's usable area.
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    // The largest whole scale that fits, and at least 1: a usable area of 1920x1050 gives min(6,
    // 4) = 4.
    const int fitting =
        std::max(1, std::min(usable.w / window_unit_width, usable.h / window_unit_height));
    if (scale <= 0) {
        // On the same 1920x1050, nine tenths are 1728x945, so the scale becomes min(5, 3) = 3. A
        // tiny desktop would give 0, which the next line raises to 1.
        scale = std::min(usable.w * desktop_share_percent / 100 / window_unit_width,
                         usable.h * desktop_share_percent / 100 / window_unit_height);
        scale = std::max(scale, 1);
    } else if (scale > fitting) {
        std::fprintf(stderr, "%s: --scale %d is larger than the desktop (%dx%d); using %d\n",
                     title.c_str(), scale, usable.w, usable.h, fitting);
        scale = fitting;
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               scale * window_unit_width, scale * window_unit_height,
                               SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) return std::string("cannot open a window (") + SDL_GetError() + ")";
    SDL_SetWindowMinimumSize(window_, window_unit_width / 2, window_unit_height / 2);
    path_ = ChoosePath();
    // Must be known before SetFullscreen, which chooses its method by it.
    managed_ = HasWindowManager(window_);
    if (fullscreen) SetFullscreen(true);
    return std::nullopt;
}

// An accelerated renderer where the GPU is real; else our own scaling into the
// window surface, which costs a small fraction of a software OpenGL renderer.
WindowDisplay::RenderPath WindowDisplay::ChoosePath() {
    // "surface" rules out a renderer. "renderer" skips both GPU checks but still falls back to the
    // surface if SDL cannot create one. Any other value, like none, leaves the choice to the
    // checks.
    const char* forced = SDL_getenv("MODE13_RENDER");
    const std::string_view want = forced != nullptr ? forced : "";
    if (want == "surface") return RenderPath::Surface;
    if (want != "renderer" && !GpuDevicePresent()) return RenderPath::Surface;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ == nullptr) return RenderPath::Surface;
    if (want != "renderer" && RendererIsSoftware()) {
        // The renderer has to go before the surface path starts, because SDL does not allow a
        // window's surface to be used together with a renderer on that window.
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        return RenderPath::Surface;
    }
    return RenderPath::Renderer;
}

// Wherever the answer cannot be found it is taken to be software, so that ChoosePath falls back to
// the surface.
bool WindowDisplay::RendererIsSoftware() {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) != 0) return true;
    const std::string_view driver = info.name != nullptr ? info.name : "";
    if (driver == "software") return true;
    // The prefix covers the OpenGL ES drivers too. Other accelerated drivers are taken to be
    // hardware without a further question.
    if (!driver.starts_with("opengl")) return false;
    using GetString = const unsigned char* (*)(unsigned);
    // Fetched through SDL, so the program need not link to OpenGL itself. glGetString needs a
    // current context, hence the check that follows.
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr || SDL_GL_GetCurrentContext() == nullptr) return true;
    const unsigned char* name = get_string(gl_renderer_name);
    if (name == nullptr) return true;
    return SoftwareRasterizer(reinterpret_cast<const char*>(name));
}

void WindowDisplay::SetFullscreen(bool on) {
    // More than a shortcut: a second request for full screen would otherwise save the full-screen
    // geometry as the windowed one, and leaving would not restore the old window.
    if (on == fullscreen_) return;
    fullscreen_ = on;
    // The picture may be unchanged while the window around it is not, so the next Show must draw
    // in any case.
    dirty_ = true;
    if (managed_) {
        // The desktop's own full screen: no mode switch, the picture letterboxed.
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return;
    }
    // With no window manager to act on a full-screen request, the window itself is stripped of its
    // border and made to cover its display. Its place and size are saved first, for the way back.
    if (on) {
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        // Starts as the window's own size, in case the display's bounds cannot be read. A display
        // index of -1, SDL's error, becomes the first display.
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

void WindowDisplay::Show(const pc::Picture& picture, const std::string& message) {
    // A picture without width has nothing to draw, and the renderer path would divide by it.
    if (picture.width == 0) return;
    // The sizes are compared before the pixels, so a change of mode is noticed cheaply. An
    // identical frame costs only this comparison and no drawing.
    if (!dirty_ && picture.width == shown_.width && picture.height == shown_.height &&
        picture.pixels == shown_.pixels && picture.palette == shown_.palette &&
        message == shown_message_)
        return;
    if (path_ == RenderPath::Surface) {
        DrawOnSurface(picture, message);
    } else {
        DrawWithRenderer(picture, message);
    }
    // Copies are kept because the caller's picture may change before the next call, which has to
    // compare against what was shown here.
    shown_.width = picture.width;
    shown_.height = picture.height;
    shown_.pixels = picture.pixels;
    shown_.palette = picture.palette;
    shown_message_ = message;
    dirty_ = false;
}

void WindowDisplay::DrawOnSurface(const pc::Picture& picture, const std::string& message) {
    // Fetched anew for each drawing, since a resize makes SDL's earlier window surface invalid.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    SDL_Surface* target = surface;
    SDL_Surface* converted = nullptr;
    // The scaler and the message band write 32-bit pixels. A window of another depth gets them
    // through an intermediate surface, which is converted by the blit at the end.
    if (surface->format->BytesPerPixel != 4) {
        converted =
            SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
        if (converted == nullptr) return;
        target = converted;
    }
    const std::size_t count = picture.palette.size() / 3;
    // Palette colours are converted to the target's format once here, so that each pixel needs
    // only a lookup. The palette holds three bytes a colour: 768 bytes make 256 entries.
    colours_.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        colours_[i] = SDL_MapRGB(target->format, picture.palette[3 * i], picture.palette[3 * i + 1],
                                 picture.palette[3 * i + 2]);
    const std::uint32_t black = SDL_MapRGB(target->format, 0, 0, 0);
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    // Read only after locking, as a surface that needs a lock has valid pixels only while it is
    // held.
    auto* pixels = static_cast<std::uint32_t*>(target->pixels);
    // By nearest pixels the 200 rows would come out 4 and 3 pixels tall in turn in a
    // 720-pixel window, and text's one-pixel strokes one or two pixels wide. The mix
    // needs 8 bits a component; another layout gets nearest pixels.
    const bool eight_bit_components =
        SDL_PIXELLAYOUT(target->format->format) == SDL_PACKEDLAYOUT_8888;
    if (eight_bit_components) {
        // SDL counts the pitch in bytes and the scaler in 32-bit pixels, hence the 4. It can
        // exceed the width, so rows must be stepped by it.
        scaler_.DrawSoftened(picture, colours_, black, pixels, target->w, target->h,
                             target->pitch / 4);
    } else {
        scaler_.Draw(picture, colours_, black, pixels, target->w, target->h, target->pitch / 4);
    }
    if (!message.empty()) {
        // Drawn after the picture, into the same pixels, so the band covers what lies beneath it.
        DrawMessageBand(LayOutMessage(Letterbox(target->w, target->h), message),
                        SDL_MapRGB(target->format, band_grey, band_grey, band_grey),
                        SDL_MapRGB(target->format, text_grey, text_grey, text_grey), pixels,
                        target->w, target->h, target->pitch / 4);
    }
    // Must come before the blit, which SDL does not allow on a locked surface.
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (converted != nullptr) {
        SDL_BlitSurface(converted, nullptr, surface, nullptr);
        SDL_FreeSurface(converted);
    }
    SDL_UpdateWindowSurface(window_);
}

void WindowDisplay::DrawWithRenderer(const pc::Picture& picture, const std::string& message) {
    // The texture is kept from frame to frame and made anew only when the picture's size changes.
    // If creation fails, the null pointer makes the next drawing try again.
    if (picture_texture_ == nullptr || picture_texture_width_ != picture.width ||
        picture_texture_height_ != picture.height) {
        if (picture_texture_ != nullptr) SDL_DestroyTexture(picture_texture_);
        picture_texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              picture.width, picture.height);
        if (picture_texture_ == nullptr) return;
        // Nearest pixels, so that enlarging by whole numbers copies each colour unmixed. The
        // softening is left to the second texture.
        SDL_SetTextureScaleMode(picture_texture_, SDL_ScaleModeNearest);
        picture_texture_width_ = picture.width;
        picture_texture_height_ = picture.height;
    }
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(picture_texture_, nullptr, &locked, &pitch) != 0) return;
    const std::size_t count = picture.palette.size() / 3;
    // A full 256 entries, so that a pixel value beyond a short palette still indexes inside the
    // table. The top byte is opaque alpha: 255, 128, 0 becomes 0xFFFF8000.
    colours_.resize(256, 0xFF000000u);
    for (std::size_t i = 0; i < count && i < 256; ++i)
        colours_[i] = 0xFF000000u | (static_cast<std::uint32_t>(picture.palette[3 * i]) << 16) |
                      (static_cast<std::uint32_t>(picture.palette[3 * i + 1]) << 8) |
                      picture.palette[3 * i + 2];
    // Every pixel is written, because a locked streaming texture need not contain its earlier
    // picture. Rows are found by the pitch in bytes, which may be larger than width * 4.
    for (int y = 0; y < picture.height; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked) + y * pitch);
        const std::uint8_t* source =
            picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
        for (int x = 0; x < picture.width; ++x) row[x] = colours_[source[x]];
    }
    SDL_UnlockTexture(picture_texture_);

    // The renderer's output is measured in pixels, which on a high-density display can differ from
    // the window's size.
    int output_width = 0, output_height = 0;
    SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
    const ScreenRect rect = Letterbox(output_width, output_height);
    const SDL_Rect destination{rect.x, rect.y, rect.width, rect.height};
    // Whole-pixel enlargement first, so the filtered scale to 4:3 only softens the
    // seams between enlarged pixels and the picture stays crisp.
    const int kx =
        std::clamp((rect.width + picture.width - 1) / picture.width, 1, max_integer_upscale);
    // Both factors round up, so the filtered step shrinks the picture unless the limit is reached.
    // For 320x200 in a 1440x1080 rectangle they are 5 and 6: 1600x1200 is filtered down. The lower
    // limit of 1 covers an empty rectangle.
    const int ky =
        std::clamp((rect.height + picture.height - 1) / picture.height, 1, max_integer_upscale);
    SDL_Texture* source = picture_texture_;
    // Where the renderer cannot draw into a texture, or that fails, the source stays the small
    // picture, stretched straight to the rectangle by nearest pixels.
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
            // Drawing has to be directed back to the window, or the clear and copy below would go
            // into the texture.
            SDL_SetRenderTarget(renderer_, nullptr);
            source = upscaled_texture_;
        }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // Clears the whole output, which paints the bars beside the picture and removes the previous
    // frame, as a presented back buffer's contents cannot be relied on.
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source, nullptr, &destination);
    const MessageBand band = LayOutMessage(rect, message);
    // Unlike the surface path, the layout is computed for an empty message too, and its empty text
    // is what skips the band.
    if (!band.text.empty()) {
        const SDL_Rect band_rect{band.band.x, band.band.y, band.band.width, band.band.height};
        SDL_SetRenderDrawColor(renderer_, band_grey, band_grey, band_grey, 255);
        SDL_RenderFillRect(renderer_, &band_rect);
        // Collected first so that all of the text goes to the renderer in one call.
        std::vector<SDL_Rect> glyphs;
        for (const ScreenRect& r : TextRects(band)) glyphs.push_back({r.x, r.y, r.width, r.height});
        SDL_SetRenderDrawColor(renderer_, text_grey, text_grey, text_grey, 255);
        SDL_RenderFillRects(renderer_, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    SDL_RenderPresent(renderer_);
}

}  // namespace host
