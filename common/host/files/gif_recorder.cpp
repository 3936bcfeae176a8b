// The GIF recorder. Browsers play a frame delay under 2/100 s as 1/10 s, so the
// recording keeps every second refresh (35 pictures a second) and gives each a delay
// of 2 or 3 hundredths such that the total stays in step with the refreshes; a
// picture equal to the one before only lengthens that one's delay.
#include "common/host/files/gif_recorder.h"

#include <gif_lib.h>

#include <cmath>
#include <cstring>
#include <string_view>

#include "common/pc/clock.h"

namespace host {

namespace {

// Thins the run to every second refresh, merges equal neighbours and encodes the rest through
// giflib into an OutputFile. A picture waits in pending_ until a different one or Close arrives,
// because only then is its delay known. Add does nothing before a successful Open. Once failed_ is
// set, nothing more is encoded, and Close abandons the output instead of committing it.
constexpr int refreshes_per_gif_frame = 2;

}  // namespace

// Reached with file_ still set only when Close was not called. Closing the GIF still writes
// through out_, so it comes before Abandon; the pending picture is dropped.
GifRecorder::~GifRecorder() {
    if (file_ == nullptr) return;
    int error = 0;
    EGifCloseFile(file_, &error);
    out_.Abandon();
}

namespace {

// UserData is the &out_ that Open gave to EGifOpen. giflib compares the returned count with the
// length it asked for.
int WriteGif(GifFileType* gif, const GifByteType* bytes, int length) {
    static_cast<OutputFile*>(gif->UserData)
        ->Write(std::string_view(reinterpret_cast<const char*>(bytes),
                                 static_cast<std::size_t>(length)));
    return length;
}

}  // namespace

std::optional<std::string> GifRecorder::Open(const std::string& path) {
    Close();
    if (auto error = out_.Open(path)) return error;
    int error = 0;
    file_ = EGifOpen(&out_, WriteGif, &error);
    if (file_ == nullptr) {
        out_.Abandon();
        return "cannot write " + path + ": " + GifErrorString(error);
    }
    // Selects GIF89a, the version that has the extension blocks used here for looping and delays.
    EGifSetGifVersion(file_, true);
    path_ = path;
    width_ = height_ = 0;
    have_pending_ = false;
    refreshes_seen_ = 0;
    written_us_ = 0;
    written_cs_ = 0;
    failed_ = false;
    return std::nullopt;
}

void GifRecorder::Add(const pc::Picture& picture) {
    if (file_ == nullptr || failed_) return;
    // Refreshes 0, 2, 4 and so on are looked at. A skipped one still adds its time to the pending
    // picture, so a picture shown once normally counts two refreshes.
    if (refreshes_seen_++ % refreshes_per_gif_frame != 0) {
        pending_refreshes_ += 1;
        return;
    }
    // A width of 0 means no picture has come yet. The screen descriptor gets no global colour map,
    // since each image brings its own.
    if (width_ == 0) {
        width_ = picture.width;
        height_ = picture.height;
        if (EGifPutScreenDesc(file_, width_, height_, 8, 0, nullptr) == GIF_ERROR) failed_ = true;
        // Play the recording in a loop.
        static const unsigned char loop[] = {1, 0, 0};
        EGifPutExtensionLeader(file_, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(file_, 11, "NETSCAPE2.0");
        EGifPutExtensionBlock(file_, 3, loop);
        EGifPutExtensionTrailer(file_);
    }
    pc::Picture scaled;
    const pc::Picture* p = &picture;
    if (picture.width != width_ || picture.height != height_) {
        scaled.width = width_;
        scaled.height = height_;
        scaled.palette = picture.palette;
        scaled.pixels.resize(static_cast<std::size_t>(width_) * height_);
        // Nearest neighbour by integer division: with 400 source rows and a height_ of 200, row 3
        // takes source row 6.
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                scaled.pixels[static_cast<std::size_t>(y) * width_ + x] =
                    picture.pixels[static_cast<std::size_t>(y * picture.height / height_) *
                                       picture.width +
                                   x * picture.width / width_];
        p = &scaled;
    }
    if (have_pending_ && p->pixels == pending_.pixels && p->palette == pending_.palette) {
        pending_refreshes_ += 1;
        return;
    }
    WritePending();
    pending_ = *p;
    have_pending_ = true;
    pending_refreshes_ = 1;
}

void GifRecorder::WritePending() {
    if (!have_pending_ || failed_) return;
    // Delays come from the rounded running total, so rounding errors do not add up. At 70
    // refreshes a second, pictures of two refreshes end at 2.86, 5.71, 8.57 and 11.43 hundredths,
    // giving delays of 3, 3, 3 and 2. The floor of 2 matters for a last picture that stood for a
    // single refresh.
    written_us_ += pending_refreshes_ * static_cast<double>(pc::refresh_period_us);
    auto end_cs = static_cast<std::uint64_t>(std::llround(written_us_ / 10000.0));
    int delay = static_cast<int>(std::max<std::uint64_t>(end_cs - written_cs_, 2));
    written_cs_ += static_cast<std::uint64_t>(delay);
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    // The delay field in a GIF is 16 bits wide.
    gcb.DelayTime = std::min(delay, 65535);
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    std::size_t length = EGifGCBToExtension(&gcb, extension);
    // GIF colour maps hold a power of two entries: 48 palette bytes give 16 colours, 51 give 32,
    // with the spare ones black.
    int colours = 2;
    while (colours * 3 < static_cast<int>(pending_.palette.size())) colours *= 2;
    ColorMapObject* map = GifMakeMapObject(colours, nullptr);
    for (int i = 0; i < colours; ++i) {
        std::size_t at = static_cast<std::size_t>(i) * 3;
        map->Colors[i] = at + 2 < pending_.palette.size()
                             ? GifColorType{pending_.palette[at], pending_.palette[at + 1],
                                            pending_.palette[at + 2]}
                             : GifColorType{0, 0, 0};
    }
    bool ok = EGifPutExtension(file_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length),
                               extension) != GIF_ERROR &&
              EGifPutImageDesc(file_, 0, 0, width_, height_, false, map) != GIF_ERROR &&
              EGifPutLine(file_, pending_.pixels.data(), width_ * height_) != GIF_ERROR;
    GifFreeMapObject(map);
    if (!ok) failed_ = true;
    have_pending_ = false;
}

std::optional<std::string> GifRecorder::Close() {
    if (file_ == nullptr) return std::nullopt;
    WritePending();
    // With no picture added, the header is still unwritten, so a 320 by 200 one goes out before
    // the trailer.
    if (width_ == 0) EGifPutScreenDesc(file_, 320, 200, 8, 0, nullptr);
    int error = 0;
    const bool closed = EGifCloseFile(file_, &error) != GIF_ERROR;
    // Cleared on failure too, so that a second Close, the one at the start of Open, and the
    // destructor find nothing to do.
    file_ = nullptr;
    if (failed_ || !closed) {
        out_.Abandon();
        return "cannot write " + path_;
    }
    return out_.Commit();
}

}  // namespace host
