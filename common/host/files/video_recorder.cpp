// The video recorder over libavformat, libavcodec and libswscale.
//
// H.264 is libx264 at `h264_preset`, 4:2:0 with the BT.709 colours of HD video in the
// limited range that players expect; AV1 is SVT-AV1 with the same colours; FFV1
// (version 3, sliced, each slice with a CRC) codes the BGR0 frame itself, so every
// colour comes back exactly. Frame k has the timestamp k * 14268 us: exactly in MP4,
// whose track counts microseconds, and rounded to the millisecond in Matroska, whose
// blocks count milliseconds but whose track declares the exact frame duration.
#include "common/host/files/video_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/host/output_file.h"
#include "common/host/scale/picture_scaler.h"
#include "common/pc/clock.h"

namespace host {

namespace {

// Chosen by the benchmark's file sizes and a look at still frames: see the README.
constexpr const char* h264_preset = "veryfast";
constexpr const char* av1_preset = "8";
// A live recording's encoders and colour conversion take every core but one, which is
// the PC's and the window's; beyond this many they gain little.
constexpr unsigned max_encoder_threads = 16;
// A video made after the run takes two threads, and x264 looks three frames ahead
// and keeps no frames of its own for its threads: at 1440x1080 that is under 150 MB,
// a third of what every core takes, for no more CPU time (see the README).
constexpr int after_run_threads = 2;
constexpr const char* after_run_x264 = "rc-lookahead=3:sync-lookahead=0";
constexpr const char* after_run_svt = "lp=2";
// FFV1's slices: 16 where the frame allows, fewer for a small one.
constexpr int ffv1_least_slice_side = 16;
// A VBV buffer of two seconds of the cap.
constexpr int vbv_buffer_seconds = 2;
// The pictures the PC makes: every frame size a video may meet.
constexpr int graphics_width = 320, graphics_height = 200;
constexpr int text_width = 720, text_height = 400;

// The recorder reports its own errors, in one line. SVT-AV1 logs on its own, unless
// its environment says otherwise, before its first encoder starts.
void QuietLibraries() {
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        av_log_set_level(AV_LOG_QUIET);
        ::setenv("SVT_LOG", "0", 0);
    });
}

std::string Reason(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

int EncoderThreads(const VideoSettings& settings) {
    if (!settings.live) return after_run_threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores > 1 ? cores - 1 : 1u, 1u, max_encoder_threads));
}

// One refresh in the encoder's time base, which counts frames.
AVRational FrameTime() {
    AVRational t;
    av_reduce(&t.num, &t.den, pc::refresh_period_us, 1000000, 1000000);
    return t;
}

const char* EncoderName(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::H264:
            return "libx264";
        case VideoCodec::Av1:
            return "libsvtav1";
        case VideoCodec::Ffv1:
            return "ffv1";
    }
    return "";
}

const AVCodec* FindEncoder(VideoCodec codec, std::string& error) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(EncoderName(codec));
    if (encoder != nullptr) return encoder;
    if (codec == VideoCodec::Av1)
        error =
            "this system's libavcodec has no AV1 encoder (SVT-AV1, libsvtav1); the av1 "
            "preset needs one (share and small make H.264)";
    else
        error = std::string("this system's libavcodec has no ") + EncoderName(codec) + " encoder";
    return nullptr;
}

// The most slices, in a square grid of 4 x 4, 2 x 2 or one, each at least
// `ffv1_least_slice_side` pixels a side.
int Ffv1Slices(int width, int height) {
    for (int across = 4; across > 1; across /= 2)
        if (width / across >= ffv1_least_slice_side && height / across >= ffv1_least_slice_side)
            return across * across;
    return 1;
}

// An encoder's context for frames of `shape` as `settings` say, with the options for
// avcodec_open2 in `options`; null when it cannot be made.
AVCodecContext* EncoderContext(const AVCodec* encoder, const VideoSettings& settings,
                               const FrameShape& shape, bool global_header,
                               AVDictionary** options) {
    AVCodecContext* context = avcodec_alloc_context3(encoder);
    if (context == nullptr) return nullptr;
    context->width = shape.width;
    context->height = shape.height;
    context->sample_aspect_ratio = AVRational{shape.pixel_width, shape.pixel_height};
    context->time_base = FrameTime();
    context->framerate = av_inv_q(FrameTime());
    context->thread_count = EncoderThreads(settings);
    if (global_header) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (settings.keyframe_interval > 0) context->gop_size = settings.keyframe_interval;
    if (settings.b_frames >= 0) context->max_b_frames = settings.b_frames;
    const bool by_bitrate = settings.pass == 2 || (settings.pass == 0 && settings.bitrate > 0);
    if (settings.codec == VideoCodec::Ffv1) {
        context->pix_fmt = AV_PIX_FMT_BGR0;
        context->colorspace = AVCOL_SPC_RGB;
        context->color_range = AVCOL_RANGE_JPEG;
        av_dict_set(options, "level", "3", 0);
        av_dict_set(options, "slicecrc", "1", 0);
        av_dict_set_int(options, "slices", Ffv1Slices(shape.width, shape.height), 0);
        return context;
    }
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->color_range = AVCOL_RANGE_MPEG;
    context->colorspace = AVCOL_SPC_BT709;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    if (by_bitrate) context->bit_rate = settings.bitrate;
    if (settings.max_bitrate > 0) {
        context->rc_max_rate = settings.max_bitrate;
        context->rc_buffer_size = static_cast<int>(settings.max_bitrate * vbv_buffer_seconds);
    }
    if (settings.pass == 1) context->flags |= AV_CODEC_FLAG_PASS1;
    if (settings.pass == 2) context->flags |= AV_CODEC_FLAG_PASS2;
    if (settings.codec == VideoCodec::H264) {
        av_dict_set(options, "preset", h264_preset, 0);
        if (!by_bitrate) av_dict_set_int(options, "crf", settings.quality, 0);
        if (settings.pass != 0) av_dict_set(options, "stats", settings.stats.c_str(), 0);
        if (!settings.live) av_dict_set(options, "x264-params", after_run_x264, 0);
    } else {
        av_dict_set(options, "preset", av1_preset, 0);
        if (!by_bitrate) av_dict_set_int(options, "crf", settings.quality, 0);
        if (!settings.live) av_dict_set(options, "svtav1-params", after_run_svt, 0);
    }
    return context;
}

// One blank frame through an open encoder, and the end of its stream.
void EncodeOneFrame(AVCodecContext* context) {
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (frame != nullptr && packet != nullptr) {
        frame->format = context->pix_fmt;
        frame->width = context->width;
        frame->height = context->height;
        if (av_frame_get_buffer(frame, 0) >= 0) {
            for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane] != nullptr;
                 ++plane)
                std::fill_n(frame->buf[plane]->data, frame->buf[plane]->size, std::uint8_t{16});
            frame->pts = 0;
            if (avcodec_send_frame(context, frame) >= 0) avcodec_send_frame(context, nullptr);
            while (avcodec_receive_packet(context, packet) >= 0) av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
}

// Every frame size that pictures may make of these settings.
std::vector<FrameShape> Shapes(const VideoSettings& settings) {
    std::vector<FrameShape> shapes{FrameFor(settings, graphics_width, graphics_height)};
    const FrameShape text = FrameFor(settings, text_width, text_height);
    if (!(text == shapes.front())) shapes.push_back(text);
    return shapes;
}

}  // namespace

std::optional<std::string> VideoRecorder::Check(const VideoSettings& settings) {
    QuietLibraries();
    std::string error;
    const AVCodec* encoder = FindEncoder(settings.codec, error);
    if (encoder == nullptr) return error;
    // A second pass needs its first pass's statistics, which do not exist yet: the
    // check is of one pass.
    VideoSettings one_pass = settings;
    one_pass.pass = 0;
    for (const FrameShape& shape : Shapes(one_pass)) {
        AVDictionary* options = nullptr;
        AVCodecContext* context = EncoderContext(encoder, one_pass, shape, false, &options);
        if (context == nullptr) {
            av_dict_free(&options);
            return "cannot make an encoder: " + Reason(AVERROR(ENOMEM));
        }
        // The check needs no threads of its own.
        context->thread_count = 1;
        const int e = avcodec_open2(context, encoder, &options);
        av_dict_free(&options);
        // SVT-AV1 never closes an encoder that was given no frame: it gets one.
        if (e >= 0 && settings.codec == VideoCodec::Av1) EncodeOneFrame(context);
        avcodec_free_context(&context);
        if (e < 0)
            return std::string(settings.codec == VideoCodec::Ffv1  ? "FFV1"
                               : settings.codec == VideoCodec::Av1 ? "AV1"
                                                                   : "H.264") +
                   " cannot encode frames of " + std::to_string(shape.width) + "x" +
                   std::to_string(shape.height) + " (" + Reason(e) + ")";
    }
    return std::nullopt;
}

class VideoRecorder::Encoder {
public:
    Encoder(const std::string& path, const VideoSettings& settings)
        : path_(path), settings_(settings) {}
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
    bool Start(const FrameShape& shape);
    void Render(const pc::Picture& picture);
    bool Send(const AVFrame* frame);
    bool Fail(const char* what, int error);

    std::string path_;
    OutputFile target_;
    VideoSettings settings_;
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
    QuietLibraries();
    std::string missing;
    encoder_ = FindEncoder(settings_.codec, missing);
    if (encoder_ == nullptr) return "cannot record " + path_ + ": " + missing;
    if (auto error = target_.Reserve(path_)) return error;
    // The file protocol named outright, so that a colon in the name is only a colon.
    const std::string url = "file:" + target_.WritePath();
    int e = avformat_alloc_output_context2(
        &format_, nullptr, settings_.codec == VideoCodec::Ffv1 ? "matroska" : "mp4", url.c_str());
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

bool VideoRecorder::Encoder::Start(const FrameShape& shape) {
    const int width = shape.width, height = shape.height;
    AVDictionary* options = nullptr;
    context_ = EncoderContext(encoder_, settings_, shape,
                              (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0, &options);
    if (context_ == nullptr) {
        av_dict_free(&options);
        return Fail("cannot record", AVERROR(ENOMEM));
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
    stream_->sample_aspect_ratio = context_->sample_aspect_ratio;
    AVDictionary* muxing = nullptr;
    if (settings_.codec != VideoCodec::Ffv1)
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
    if (settings_.codec != VideoCodec::Ffv1) {
        yuv_ = av_frame_alloc();
        if (yuv_ == nullptr) return Fail("cannot record", AVERROR(ENOMEM));
        yuv_->format = AV_PIX_FMT_YUV420P;
        yuv_->width = width;
        yuv_->height = height;
        yuv_->color_range = AVCOL_RANGE_MPEG;
        yuv_->colorspace = AVCOL_SPC_BT709;
        yuv_->sample_aspect_ratio = context_->sample_aspect_ratio;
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
        av_opt_set_int(convert_, "threads", EncoderThreads(settings_), 0);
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
    if (settings_.multiple == 0) {
        scaler_.DrawSoftened(picture, colours, 0, pixels, width, height, pitch);
        return;
    }
    // Whole multiples of the first picture, by nearest pixel: each pixel repeated, and
    // a picture of another size scaled into the frame, as the GIF recorder does.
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
    if (context_ == nullptr && !Start(FrameFor(settings_, picture.width, picture.height))) return;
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
    // SVT-AV1 cannot end a stream it was given no frame of.
    if (!error_ && frames_ == 0 && settings_.codec == VideoCodec::Av1)
        error_ = "cannot record " + target_.Path() + ": the run showed no picture to make it of";
    if (!error_ && context_ == nullptr) Start(FrameFor(settings_, graphics_width, graphics_height));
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

std::optional<std::string> VideoRecorder::Open(const std::string& path,
                                               const VideoSettings& settings) {
    Close();
    if (auto refused = Check(settings)) return "cannot record " + path + ": " + *refused;
    auto encoder = std::make_unique<Encoder>(path, settings);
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
