// The video recorder over libavformat, libavcodec and libswscale.
//
// H.264 is libx264 at `h264_preset` and constant quality `h264_crf`, 4:2:0 with the
// BT.709 colours of HD video in the limited range that players expect; FFV1 (version
// 3, sliced, each slice with a CRC) codes the BGR0 frame itself, so every colour comes
// back exactly. Frame k has the timestamp k * 14268 us: exactly in MP4, whose track
// counts microseconds, and rounded to the millisecond in Matroska, whose blocks count
// milliseconds but whose track declares the exact frame duration.
#include "common/host/files/video_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <span>

#include "common/host/output_file.h"
#include "common/host/scale/picture_scaler.h"
#include "common/pc/clock.h"

namespace host {

namespace {

// Chosen by the benchmark's file sizes and a look at still frames: see the README.
constexpr const char* h264_preset = "veryfast";
constexpr const char* h264_crf = "20";
// The encoders and the colour conversion take every core but one, which is the PC's
// and the window's; beyond this many they gain little.
constexpr unsigned max_encoder_threads = 16;
constexpr const char* ffv1_slices = "16";
// The size of a native recording that ends before its first picture.
constexpr int empty_width = 320;
constexpr int empty_height = 200;

std::string Reason(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

int EncoderThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores > 1 ? cores - 1 : 1u, 1u, max_encoder_threads));
}

// One refresh in the encoder's time base, which counts frames.
AVRational FrameTime() {
    AVRational t;
    av_reduce(&t.num, &t.den, pc::refresh_period_us, 1000000, 1000000);
    return t;
}

}  // namespace

class VideoRecorder::Encoder {
public:
    Encoder(const std::string& path, VideoCodec codec, const FrameSize& size)
        : path_(path), codec_(codec), size_(size) {}
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Finds the encoder and creates the file; an error message when it cannot.
    std::optional<std::string> OpenFile();
    // One picture, as the next frame. After an error it does nothing.
    void Write(const pc::Picture& picture);
    bool Failed() const { return error_.has_value(); }
    // Writes what the encoder holds back and the file's end, and gives the file its
    // name; the first error of the recording, if any.
    std::optional<std::string> Finish();

private:
    bool Start(int width, int height);
    void Render(const pc::Picture& picture);
    bool Send(const AVFrame* frame);
    bool Fail(const char* what, int error);

    std::string path_;
    OutputFile target_;
    VideoCodec codec_;
    FrameSize size_;
    const AVCodec* encoder_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* rgb_ = nullptr;
    AVFrame* yuv_ = nullptr;
    SwsContext* convert_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool header_written_ = false;
    bool finished_ = false;
    std::int64_t frames_ = 0;
    PictureScaler scaler_;
    std::array<std::uint32_t, 256> colours_{};
    std::optional<std::string> error_;
};

VideoRecorder::Encoder::~Encoder() {
    av_packet_free(&packet_);
    av_frame_free(&yuv_);
    av_frame_free(&rgb_);
    sws_freeContext(convert_);
    avcodec_free_context(&context_);
    if (format_ != nullptr) {
        if (format_->pb != nullptr) avio_closep(&format_->pb);
        avformat_free_context(format_);
    }
    if (!finished_) target_.Abandon();
}

bool VideoRecorder::Encoder::Fail(const char* what, int error) {
    if (!error_) error_ = std::string(what) + " " + target_.Path() + ": " + Reason(error);
    return false;
}

std::optional<std::string> VideoRecorder::Encoder::OpenFile() {
    // The recorder reports its own errors, in one line.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    if (auto error = target_.Reserve(path_)) return error;
    encoder_ = codec_ == VideoCodec::H264 ? avcodec_find_encoder_by_name("libx264")
                                          : avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (encoder_ == nullptr)
        return "cannot record " + target_.Path() + ": this libavcodec has no " +
               (codec_ == VideoCodec::H264 ? "libx264" : "FFV1") + " encoder";
    // The file protocol named outright, so that a colon in the name is only a colon.
    const std::string url = "file:" + target_.WritePath();
    int e = avformat_alloc_output_context2(
        &format_, nullptr, codec_ == VideoCodec::H264 ? "mp4" : "matroska", url.c_str());
    if (e < 0) {
        Fail("cannot record", e);
        return error_;
    }
    e = avio_open(&format_->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (e < 0) {
        Fail("cannot write", e);
        return error_;
    }
    // A device or a pipe is written front to back: the muxers then write nothing that
    // needs going back.
    if (target_.InPlace()) format_->pb->seekable = 0;
    return std::nullopt;
}

bool VideoRecorder::Encoder::Start(int width, int height) {
    context_ = avcodec_alloc_context3(encoder_);
    if (context_ == nullptr) return Fail("cannot record", AVERROR(ENOMEM));
    context_->width = width;
    context_->height = height;
    context_->time_base = FrameTime();
    context_->framerate = av_inv_q(FrameTime());
    context_->thread_count = EncoderThreads();
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (codec_ == VideoCodec::H264) {
        context_->pix_fmt = AV_PIX_FMT_YUV420P;
        context_->color_range = AVCOL_RANGE_MPEG;
        context_->colorspace = AVCOL_SPC_BT709;
        context_->color_primaries = AVCOL_PRI_BT709;
        context_->color_trc = AVCOL_TRC_BT709;
        av_dict_set(&options, "preset", h264_preset, 0);
        av_dict_set(&options, "crf", h264_crf, 0);
    } else {
        context_->pix_fmt = AV_PIX_FMT_BGR0;
        context_->colorspace = AVCOL_SPC_RGB;
        context_->color_range = AVCOL_RANGE_JPEG;
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
        av_dict_set(&options, "slices", ffv1_slices, 0);
    }
    int e = avcodec_open2(context_, encoder_, &options);
    av_dict_free(&options);
    if (e < 0) return Fail("cannot encode", e);

    stream_ = avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) return Fail("cannot record", AVERROR(ENOMEM));
    e = avcodec_parameters_from_context(stream_->codecpar, context_);
    if (e < 0) return Fail("cannot record", e);
    stream_->time_base = AVRational{1, 1000000};
    stream_->avg_frame_rate = context_->framerate;
    stream_->r_frame_rate = context_->framerate;
    AVDictionary* muxing = nullptr;
    if (codec_ == VideoCodec::H264)
        // A file gets its index at the front, so that it plays while it downloads; a
        // pipe gets it in fragments as it goes.
        av_dict_set(&muxing, "movflags",
                    target_.InPlace() ? "frag_keyframe+empty_moov+default_base_moof" : "+faststart",
                    0);
    e = avformat_write_header(format_, &muxing);
    av_dict_free(&muxing);
    if (e < 0) return Fail("cannot write", e);
    header_written_ = true;

    rgb_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (rgb_ == nullptr || packet_ == nullptr) return Fail("cannot record", AVERROR(ENOMEM));
    rgb_->format = AV_PIX_FMT_BGR0;
    rgb_->width = width;
    rgb_->height = height;
    if ((e = av_frame_get_buffer(rgb_, 0)) < 0) return Fail("cannot record", e);
    if (codec_ == VideoCodec::H264) {
        yuv_ = av_frame_alloc();
        if (yuv_ == nullptr) return Fail("cannot record", AVERROR(ENOMEM));
        yuv_->format = AV_PIX_FMT_YUV420P;
        yuv_->width = width;
        yuv_->height = height;
        yuv_->color_range = AVCOL_RANGE_MPEG;
        yuv_->colorspace = AVCOL_SPC_BT709;
        if ((e = av_frame_get_buffer(yuv_, 0)) < 0) return Fail("cannot record", e);
        // The conversion is spread over threads too, or it alone would hold the
        // encoder back.
        convert_ = sws_alloc_context();
        if (convert_ == nullptr) return Fail("cannot record", AVERROR(ENOMEM));
        av_opt_set_int(convert_, "srcw", width, 0);
        av_opt_set_int(convert_, "srch", height, 0);
        av_opt_set_int(convert_, "src_format", AV_PIX_FMT_BGR0, 0);
        av_opt_set_int(convert_, "dstw", width, 0);
        av_opt_set_int(convert_, "dsth", height, 0);
        av_opt_set_int(convert_, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(convert_, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP,
                       0);
        av_opt_set_int(convert_, "threads", EncoderThreads(), 0);
        if ((e = sws_init_context(convert_, nullptr, nullptr)) < 0) return Fail("cannot record", e);
        // Full-range RGB in, BT.709 in the limited range out, as the stream says.
        sws_setColorspaceDetails(convert_, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

void VideoRecorder::Encoder::Render(const pc::Picture& picture) {
    const std::size_t count = std::min<std::size_t>(picture.palette.size() / 3, colours_.size());
    for (std::size_t i = 0; i < count; ++i)
        colours_[i] = static_cast<std::uint32_t>(picture.palette[i * 3]) << 16 |
                      static_cast<std::uint32_t>(picture.palette[i * 3 + 1]) << 8 |
                      picture.palette[i * 3 + 2];
    const std::span<const std::uint32_t> colours(colours_.data(), count);
    auto* pixels = reinterpret_cast<std::uint32_t*>(rgb_->data[0]);
    const int pitch = rgb_->linesize[0] / 4;
    const int width = rgb_->width, height = rgb_->height;
    if (!size_.native) {
        scaler_.DrawSoftened(picture, colours, 0, pixels, width, height, pitch);
        return;
    }
    // At native size a picture of another size is scaled into the first one's by
    // nearest pixel, as the GIF recorder does.
    const auto colour = [&](std::uint8_t index) { return index < count ? colours_[index] : 0u; };
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(y) * pitch;
        if (picture.width == 0 || picture.height == 0) {
            std::fill(row, row + width, 0u);
            continue;
        }
        const std::uint8_t* source =
            picture.pixels.data() +
            static_cast<std::size_t>(y * picture.height / height) * picture.width;
        if (picture.width == width) {
            for (int x = 0; x < width; ++x) row[x] = colour(source[x]);
        } else {
            for (int x = 0; x < width; ++x) row[x] = colour(source[x * picture.width / width]);
        }
    }
}

void VideoRecorder::Encoder::Write(const pc::Picture& picture) {
    if (error_) return;
    if (context_ == nullptr) {
        const bool native = size_.native && picture.width > 0 && picture.height > 0;
        if (!Start(native ? picture.width : size_.width, native ? picture.height : size_.height))
            return;
    }
    // The encoder may still hold the frame it was given last.
    int e = av_frame_make_writable(rgb_);
    if (e < 0) {
        Fail("cannot record", e);
        return;
    }
    Render(picture);
    AVFrame* frame = rgb_;
    if (yuv_ != nullptr) {
        if ((e = av_frame_make_writable(yuv_)) < 0) {
            Fail("cannot record", e);
            return;
        }
        if ((e = sws_scale_frame(convert_, yuv_, rgb_)) < 0) {
            Fail("cannot record", e);
            return;
        }
        frame = yuv_;
    }
    frame->pts = frames_++;
    Send(frame);
}

bool VideoRecorder::Encoder::Send(const AVFrame* frame) {
    int e = avcodec_send_frame(context_, frame);
    if (e < 0) return Fail("cannot encode", e);
    for (;;) {
        e = avcodec_receive_packet(context_, packet_);
        if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return true;
        if (e < 0) return Fail("cannot encode", e);
        if (packet_->duration == 0) packet_->duration = 1;
        av_packet_rescale_ts(packet_, context_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        e = av_interleaved_write_frame(format_, packet_);
        if (e < 0) return Fail("cannot write", e);
    }
}

std::optional<std::string> VideoRecorder::Encoder::Finish() {
    if (!error_ && context_ == nullptr)
        Start(size_.native ? empty_width : size_.width, size_.native ? empty_height : size_.height);
    if (!error_) Send(nullptr);
    if (!error_ && header_written_) {
        const int e = av_write_trailer(format_);
        if (e < 0) Fail("cannot write", e);
    }
    if (format_->pb != nullptr) {
        const int pending = format_->pb->error;
        const int e = avio_closep(&format_->pb);
        if (pending < 0) Fail("cannot write", pending);
        if (e < 0) Fail("cannot write", e);
    }
    finished_ = true;
    if (error_) {
        target_.Abandon();
    } else if (auto failed = target_.Commit()) {
        error_ = failed;
    }
    return error_;
}

VideoRecorder::VideoRecorder() = default;

VideoRecorder::~VideoRecorder() {
    if (!encoder_) return;
    StopWorker();
    // Unfinished, the encoder removes what it wrote.
    encoder_.reset();
}

std::optional<std::string> VideoRecorder::Open(const std::string& path, VideoCodec codec,
                                               const FrameSize& size) {
    Close();
    auto encoder = std::make_unique<Encoder>(path, codec, size);
    if (auto error = encoder->OpenFile()) return error;
    encoder_ = std::move(encoder);
    first_ = 0;
    queued_ = 0;
    closing_ = false;
    failed_ = false;
    worker_ = std::thread(&VideoRecorder::Work, this);
    return std::nullopt;
}

void VideoRecorder::Add(const pc::Picture& picture) {
    if (!encoder_) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ < queue_.size() || failed_; });
    if (failed_) return;
    const std::size_t slot = (first_ + queued_) % queue_.size();
    lock.unlock();
    // Within the capacity the slot's pixels already have, after the first few.
    queue_[slot] = picture;
    lock.lock();
    ++queued_;
    lock.unlock();
    changed_.notify_all();
}

void VideoRecorder::Work() {
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queued_ > 0 || closing_; });
        if (queued_ == 0) return;
        const pc::Picture& picture = queue_[first_];
        lock.unlock();
        encoder_->Write(picture);
        const bool failed = encoder_->Failed();
        lock.lock();
        first_ = (first_ + 1) % queue_.size();
        --queued_;
        failed_ = failed;
        lock.unlock();
        changed_.notify_all();
    }
}

void VideoRecorder::StopWorker() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

std::optional<std::string> VideoRecorder::Close() {
    if (!encoder_) return std::nullopt;
    StopWorker();
    auto error = encoder_->Finish();
    encoder_.reset();
    return error;
}

}  // namespace host
