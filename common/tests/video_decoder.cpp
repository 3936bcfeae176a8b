// Test support: video files decoded with FFmpeg's libraries.
#include "common/tests/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace testing_support {

namespace {

// Everything the decoding holds, freed however it ends.
struct Decoding {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* rgb = nullptr;
    SwsContext* convert = nullptr;
    // Each of these calls accepts a null pointer, so a decode that stops early can leave the later
    // members unset.
    ~Decoding() {
        sws_freeContext(convert);
        av_frame_free(&rgb);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// Records the frame in d.frame, then converts it for the callback if there is one. It returns
// false only when the conversion cannot be set up. The frame is counted before that, so index
// starts at 0 and matches its place in timestamps.
bool Deliver(Decoding& d, VideoSummary& summary,
             const std::function<void(int, const VideoFrame&)>& each) {
    summary.timestamps.push_back(d.frame->best_effort_timestamp);
    const int index = summary.frames++;
    if (!each) return true;
    // The output buffer and the converter are made once, from the first frame, and reused. Later
    // frames must therefore keep its size, pixel format and colour description.
    if (d.rgb == nullptr) {
        d.rgb = av_frame_alloc();
        // BGR0 stores the bytes blue, green, red, unused, which a little-endian machine reads as
        // one 32-bit word: 33 22 11 00 becomes 0x00112233.
        d.rgb->format = AV_PIX_FMT_BGR0;
        d.rgb->width = d.frame->width;
        d.rgb->height = d.frame->height;
        if (av_frame_get_buffer(d.rgb, 0) < 0) return false;
        d.convert = sws_getContext(
            d.frame->width, d.frame->height, static_cast<AVPixelFormat>(d.frame->format),
            d.frame->width, d.frame->height, AV_PIX_FMT_BGR0,
            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        if (d.convert == nullptr) return false;
        // The colours as the stream declares them; an RGB stream is only copied.
        const int matrix = d.frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
        // The output is full range. The last three arguments are brightness 0, then contrast and
        // saturation in 16.16 fixed point, where 1 << 16 is 1.0, so none of them alters the
        // colours.
        sws_setColorspaceDetails(d.convert, sws_getCoefficients(matrix),
                                 d.frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    sws_scale(d.convert, d.frame->data, d.frame->linesize, 0, d.frame->height, d.rgb->data,
              d.rgb->linesize);
    VideoFrame out;
    out.width = d.rgb->width;
    out.height = d.rgb->height;
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height);
    // Copied row by row because linesize counts bytes and may include padding after the pixels,
    // while out.rgb has its rows end to end.
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(out.rgb.data() + static_cast<std::size_t>(y) * out.width,
                    d.rgb->data[0] + static_cast<std::size_t>(y) * d.rgb->linesize[0],
                    static_cast<std::size_t>(out.width) * 4);
    }
    // Clears the unused fourth byte so that whole words can be compared with 0xRRGGBB values.
    for (std::uint32_t& p : out.rgb) p &= 0xFFFFFFu;
    each(index, out);
    return true;
}

// Takes every frame the decoder has ready.
bool Drain(Decoding& d, VideoSummary& summary,
           const std::function<void(int, const VideoFrame&)>& each) {
    // EAGAIN means the decoder wants another packet and EOF that it has been flushed. Both are the
    // normal way out; any other error, or a failed delivery, fails the decode.
    for (;;) {
        const int e = avcodec_receive_frame(d.codec, d.frame);
        if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return true;
        if (e < 0) return false;
        const bool delivered = Deliver(d, summary, each);
        av_frame_unref(d.frame);
        if (!delivered) return false;
    }
}

}  // namespace

std::optional<VideoSummary> DecodeVideo(const std::string& path,
                                        const std::function<void(int, const VideoFrame&)>& each) {
    av_log_set_level(AV_LOG_ERROR);
    Decoding d;
    if (avformat_open_input(&d.format, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    if (avformat_find_stream_info(d.format, nullptr) < 0) return std::nullopt;
    const AVCodec* decoder = nullptr;
    // The two -1 arguments leave the choice of stream to libavformat, which also supplies the
    // matching decoder.
    const int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr) return std::nullopt;
    d.codec = avcodec_alloc_context3(decoder);
    // The container's codec parameters, including any setup data the decoder needs, have to be in
    // the context before it is opened.
    if (avcodec_parameters_to_context(d.codec, d.format->streams[stream]->codecpar) < 0)
        return std::nullopt;
    if (avcodec_open2(d.codec, decoder, nullptr) < 0) return std::nullopt;
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();

    VideoSummary summary;
    summary.width = d.codec->width;
    summary.height = d.codec->height;
    summary.time_base_num = d.format->streams[stream]->time_base.num;
    summary.time_base_den = d.format->streams[stream]->time_base.den;
    while (av_read_frame(d.format, d.packet) >= 0) {
        const bool ours = d.packet->stream_index == stream;
        // Packets of other streams are dropped and count as sent. The decoder keeps its own
        // reference to the data, so the packet can be released at once, and draining after each
        // one leaves it ready for the next.
        const int sent = ours ? avcodec_send_packet(d.codec, d.packet) : 0;
        av_packet_unref(d.packet);
        if (sent < 0 || !Drain(d, summary, each)) return std::nullopt;
    }
    // A null packet starts the flush: frames the decoder held back for reordering come out only
    // now, and without it the last ones would be missing.
    if (avcodec_send_packet(d.codec, nullptr) < 0 || !Drain(d, summary, each)) return std::nullopt;
    return summary;
}

std::vector<std::uint32_t> PictureColours(const pc::Picture& picture) {
    std::vector<std::uint32_t> out;
    out.reserve(picture.pixels.size());
    for (std::uint8_t index : picture.pixels) {
        // Each palette entry is three bytes, so index 2 reads bytes 6, 7 and 8. An index past the
        // end of the palette gives black.
        const std::size_t at = static_cast<std::size_t>(index) * 3;
        out.push_back(at + 2 < picture.palette.size()
                          ? static_cast<std::uint32_t>(picture.palette[at]) << 16 |
                                static_cast<std::uint32_t>(picture.palette[at + 1]) << 8 |
                                picture.palette[at + 2]
                          : 0u);
    }
    return out;
}

std::vector<std::uint32_t> NearestColours(const pc::Picture& picture, int width, int height) {
    const std::vector<std::uint32_t> colours = PictureColours(picture);
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(width) * height);
    // Multiplying before the integer division rounds down to the source pixel: from 320 wide to
    // 640, x = 5 gives 5 * 320 / 640 = 2.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.push_back(
                colours[static_cast<std::size_t>(y * picture.height / height) * picture.width +
                        x * picture.width / width]);
    return out;
}

}  // namespace testing_support
