// The presets. Their settings come from encoding the programs' own minutes and looking
// at still frames beside the lossless ones: see the README's section on videos.
#include "common/host/video_settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <numeric>

#include "common/pc/clock.h"

namespace host {

namespace {

struct PresetEntry {
    VideoPreset preset;
    std::string_view name;
};

constexpr std::array<PresetEntry, 6> presets = {{
    {VideoPreset::Share, "share"},
    {VideoPreset::Small, "small"},
    {VideoPreset::Chat, "chat"},
    {VideoPreset::Site, "site"},
    {VideoPreset::Av1, "av1"},
    {VideoPreset::Archive, "archive"},
}};

// The graphics picture's height; a text picture has twice as many rows.
constexpr int graphics_rows = 200;

// Chat: enlargements up to 4 times (1280x800), which a chat shows whole on any screen,
// and at least this many bits a pixel of the frame for the larger ones: with fewer,
// plasma's gradients, which change at every pixel of every refresh, break into blocks.
constexpr int chat_largest_multiple = 4;
constexpr double chat_least_bits_per_pixel = 0.06;
// What a chat video aims at, of its limit: the two-pass rate lands within a few per
// cent of its aim.
constexpr double chat_aim = 0.97;
constexpr double chat_least = 0.95;
// MP4's own bytes: its header, and its index's entries for each frame.
constexpr std::int64_t mp4_header_bytes = 4096;
constexpr std::int64_t mp4_bytes_a_frame = 16;

double Seconds(std::uint64_t frames) {
    return static_cast<double>(frames) * static_cast<double>(pc::refresh_period_us) * 1e-6;
}

}  // namespace

FrameShape FrameFor(const VideoSettings& settings, int picture_width, int picture_height) {
    FrameShape shape;
    if (settings.multiple == 0 || picture_width <= 0 || picture_height <= 0) {
        shape.width = settings.width;
        shape.height = settings.height;
        return shape;
    }
    const int times = std::max(1, settings.multiple * graphics_rows / picture_height);
    shape.width = picture_width * times;
    shape.height = picture_height * times;
    // A pixel as wide as 4:3 makes it: (4 / 3) / (width / height).
    const int across = 4 * picture_height, down = 3 * picture_width;
    const int common = std::gcd(across, down);
    shape.pixel_width = across / common;
    shape.pixel_height = down / common;
    return shape;
}

std::optional<VideoPreset> PresetNamed(std::string_view name) {
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == y;
               });
    };
    for (const PresetEntry& p : presets)
        if (same(name, p.name)) return p.preset;
    return std::nullopt;
}

std::string_view PresetName(VideoPreset preset) {
    for (const PresetEntry& p : presets)
        if (p.preset == preset) return p.name;
    return "";
}

std::string PresetNames() {
    std::string names;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        if (i > 0) names += i + 1 == presets.size() ? " or " : ", ";
        names += presets[i].name;
    }
    return names;
}

std::string_view VideoExtension(VideoCodec codec) {
    return codec == VideoCodec::Ffv1 ? ".mkv" : ".mp4";
}

VideoCodec PresetCodec(VideoPreset preset) {
    switch (preset) {
        case VideoPreset::Av1:
            return VideoCodec::Av1;
        case VideoPreset::Archive:
            return VideoCodec::Ffv1;
        default:
            return VideoCodec::H264;
    }
}

VideoSettings PresetSettings(VideoPreset preset) {
    VideoSettings s;
    s.codec = PresetCodec(preset);
    switch (preset) {
        case VideoPreset::Share:
            break;
        case VideoPreset::Small:
            // The PSNR of share's frames, at a third to a half of their size.
            s.multiple = 2;
            s.quality = 14;
            break;
        case VideoPreset::Chat:
            s.multiple = 1;
            s.quality = chat_best_quality;
            break;
        case VideoPreset::Site:
            // YouTube's upload guidance: H.264 High, two B-frames in a row, closed groups
            // of half a second, and 53-68 Mbit/s for 2160 lines at high frame rates.
            s.width = 2880;
            s.height = 2160;
            s.quality = 16;
            s.max_bitrate = 68'000'000;
            s.b_frames = 2;
            s.keyframe_interval = 35;
            break;
        case VideoPreset::Av1:
            // A higher PSNR than share's at about half its size (at most its size for
            // spinauto), single-pixel texture as soft as share's.
            s.quality = 28;
            break;
        case VideoPreset::Archive:
            s.multiple = 1;
            break;
    }
    return s;
}

void ApplyRecordSize(VideoSettings& settings, const RecordSize& size) {
    if (size.native) {
        settings.multiple = 1;
        return;
    }
    settings.multiple = 0;
    settings.width = size.width;
    settings.height = size.height;
}

ChatPlan PlanChat(std::uint64_t frames, std::int64_t limit_bytes) {
    ChatPlan plan;
    const double seconds = std::max(Seconds(frames), 1e-3);
    const auto overhead =
        mp4_header_bytes +
        mp4_bytes_a_frame * static_cast<std::int64_t>(std::max<std::uint64_t>(frames, 1));
    const double bits = std::max(
        0.0, (static_cast<double>(limit_bytes) * chat_aim - static_cast<double>(overhead)) * 8.0);
    plan.bitrate = std::max<std::int64_t>(1000, static_cast<std::int64_t>(bits / seconds));
    const double frames_a_second = 1e6 / static_cast<double>(pc::refresh_period_us);
    for (int m = chat_largest_multiple; m >= 1; --m) {
        const double pixels = 320.0 * m * 200.0 * m * frames_a_second;
        plan.multiple = m;
        if (static_cast<double>(plan.bitrate) / pixels >= chat_least_bits_per_pixel) break;
    }
    return plan;
}

std::int64_t CorrectChatBitrate(std::int64_t bitrate, std::int64_t made_bytes,
                                std::int64_t limit_bytes) {
    if (made_bytes <= 0) return bitrate;
    const double aim = static_cast<double>(limit_bytes) * chat_aim;
    return std::max<std::int64_t>(1000,
                                  static_cast<std::int64_t>(static_cast<double>(bitrate) * aim /
                                                            static_cast<double>(made_bytes)));
}

bool ChatFits(std::int64_t made_bytes, std::int64_t limit_bytes) {
    return made_bytes <= limit_bytes &&
           static_cast<double>(made_bytes) >= static_cast<double>(limit_bytes) * chat_least;
}

VideoSettings SettingsFor(const VideoChoice& choice, std::uint64_t frames) {
    VideoSettings s = PresetSettings(choice.preset);
    if (choice.preset == VideoPreset::Chat) {
        const ChatPlan plan = PlanChat(frames, choice.size_limit);
        s.multiple = plan.multiple;
        s.bitrate = plan.bitrate;
        return s;
    }
    if (choice.size) ApplyRecordSize(s, *choice.size);
    return s;
}

}  // namespace host
