// How a video of a run is made: its codec, the size and shape of its frames, its rate,
// and the presets that choose these for the places videos go. Plain data: the video
// module turns it into an encoder's settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class VideoCodec : std::uint8_t {
    H264,  // in MP4, 4:2:0: plays everywhere
    Av1,   // in MP4, 4:2:0: smaller, for newer players
    Ffv1,  // in Matroska, RGB: every colour exact
};

// Where a video goes.
enum class VideoPreset : std::uint8_t { Share, Small, Chat, Site, Av1, Archive };

// The largest frame a video may have, in pixels (2880x2160): it bounds the memory that
// making a video takes.
inline constexpr std::int64_t largest_video_pixels = 2880 * 2160;
inline constexpr int largest_video_side = 7680;

// A chat's size limit unless one is given, in bytes: a common free upload limit.
inline constexpr std::int64_t default_size_limit_bytes = 10'000'000;

// A frame size asked for: width x height, or the PC's own picture size (320x200, or
// 720x400 in text mode) where `native` is set, with width and height 0.
struct RecordSize {
    int width = 1440;
    int height = 1080;
    bool native = false;
    friend bool operator==(const RecordSize&, const RecordSize&) = default;
};

struct VideoSettings {
    VideoCodec codec = VideoCodec::H264;
    // The frame: the picture enlarged by whole pixels into width x height, only the
    // seams between them filtered, at 4:3 between black bars where that is not 4:3.
    // Where `multiple` is set, each pixel of a graphics picture is instead repeated
    // that many times each way (a text picture, twice as large, half as many times,
    // at least once), and the file says the pixels' shape, so players show it at 4:3.
    int width = 1440;
    int height = 1080;
    int multiple = 0;
    // Constant quality, the encoder's CRF; or, where `bitrate` is set, that average
    // rate in bits a second, over two passes.
    int quality = 20;
    std::int64_t bitrate = 0;
    // A cap on the rate of constant quality, in bits a second; 0 for none.
    std::int64_t max_bitrate = 0;
    // Frames from one key frame to the next, and B-frames in a row; 0 and -1 leave
    // them to the encoder's preset.
    int keyframe_interval = 0;
    int b_frames = -1;
    // 0: one pass; 1 or 2: the first pass (which writes `stats`) or the second (which
    // reads it) of two.
    int pass = 0;
    std::string stats;
    // Made while the run goes, which it must keep up with: on every core but one. A
    // video made after the run (in the background) takes two threads and fewer frames
    // ahead instead, which keeps its memory small.
    bool live = false;
};

// A frame's size, and the shape of its pixels (width : height) that shows it at 4:3
// or as the frame's own shape.
struct FrameShape {
    int width = 0;
    int height = 0;
    int pixel_width = 1;
    int pixel_height = 1;
    friend bool operator==(const FrameShape&, const FrameShape&) = default;
};

// The frames that pictures of this size make.
FrameShape FrameFor(const VideoSettings& settings, int picture_width, int picture_height);

std::optional<VideoPreset> PresetNamed(std::string_view name);
std::string_view PresetName(VideoPreset preset);
// "share, small, chat, site, av1 or archive".
std::string PresetNames();
// ".mp4" or ".mkv".
std::string_view VideoExtension(VideoCodec codec);
VideoCodec PresetCodec(VideoPreset preset);

// A preset's settings for a video made after the run. Chat's size and rate depend on
// the video's length: ChatSettings.
VideoSettings PresetSettings(VideoPreset preset);
// A size asked for, in place of the preset's own.
void ApplyRecordSize(VideoSettings& settings, const RecordSize& size);

// What a video is asked to be: an animated GIF, or a preset with the size it is given
// (if any) and, for chat, the limit it must fit.
struct VideoChoice {
    bool gif = false;
    VideoPreset preset = VideoPreset::Share;
    std::optional<RecordSize> size;
    std::int64_t size_limit = default_size_limit_bytes;
    friend bool operator==(const VideoChoice&, const VideoChoice&) = default;
};

// Chat: the largest whole multiple of the picture that `limit_bytes` gives enough bits
// a pixel over `frames` refreshes, and the average rate that fills the limit.
struct ChatPlan {
    int multiple = 1;
    std::int64_t bitrate = 0;
};
ChatPlan PlanChat(std::uint64_t frames, std::int64_t limit_bytes);
// The bitrate that brings a file of `made_bytes` at `bitrate` to the chat target, for
// a further second pass when the last one missed it.
std::int64_t CorrectChatBitrate(std::int64_t bitrate, std::int64_t made_bytes,
                                std::int64_t limit_bytes);
// Whether a chat video of this size fits its limit well enough to keep: at most the
// limit, and at least 95 % of it.
bool ChatFits(std::int64_t made_bytes, std::int64_t limit_bytes);
// The constant quality chat tries first: a clip too short to fill the limit at it is
// kept as it comes out, smaller than the limit.
inline constexpr int chat_best_quality = 14;

// The settings of a video of `frames` refreshes as `choice` asks (never a GIF).
VideoSettings SettingsFor(const VideoChoice& choice, std::uint64_t frames);

}  // namespace host
