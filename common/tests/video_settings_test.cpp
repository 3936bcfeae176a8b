// What a video is asked to be, before any encoder: the frames the presets make of each
// picture, chat's size and rate for a clip's length, what the window's clips are made
// as, the span of a clip, and how progress is told.
#include "common/host/video_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host/clips.h"
#include "common/host/options.h"
#include "common/host/progress.h"
#include "common/pc/clock.h"

namespace host {
namespace {

TEST(VideoSettings, EachPresetsFramesForGraphicsAndText) {
    struct Case {
        VideoPreset preset;
        std::optional<RecordSize> size;
        int picture_width, picture_height;
        FrameShape frame;
    };
    const Case cases[] = {
        // Enlarged into a 4:3 frame of square pixels.
        {VideoPreset::Share, {}, 320, 200, {1440, 1080, 1, 1}},
        {VideoPreset::Share, {}, 720, 400, {1440, 1080, 1, 1}},
        {VideoPreset::Site, {}, 320, 200, {2880, 2160, 1, 1}},
        {VideoPreset::Av1, {}, 720, 400, {1440, 1080, 1, 1}},
        // Whole pixels, their shape in the file: 320x200 and 720x400 both shown at 4:3.
        {VideoPreset::Small, {}, 320, 200, {640, 400, 5, 6}},
        {VideoPreset::Small, {}, 720, 400, {720, 400, 20, 27}},
        {VideoPreset::Archive, {}, 320, 200, {320, 200, 5, 6}},
        {VideoPreset::Archive, {}, 720, 400, {720, 400, 20, 27}},
        // A size asked for takes the preset's place.
        {VideoPreset::Small, RecordSize{960, 720}, 320, 200, {960, 720, 1, 1}},
        {VideoPreset::Share, RecordSize{0, 0, true}, 320, 200, {320, 200, 5, 6}},
        {VideoPreset::Archive, RecordSize{1920, 1080}, 720, 400, {1920, 1080, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(PresetName(c.preset)) + " " + std::to_string(c.picture_width));
        VideoChoice choice;
        choice.preset = c.preset;
        choice.size = c.size;
        EXPECT_EQ(FrameFor(SettingsFor(choice, 700), c.picture_width, c.picture_height), c.frame);
    }
}

TEST(VideoSettings, ChatsMultiplesEnlargeTextByHalfAsMuch) {
    VideoSettings s;
    const std::pair<int, FrameShape> cases[] = {
        {1, {320, 200, 5, 6}},
        {3, {960, 600, 5, 6}},
        {4, {1280, 800, 5, 6}},
    };
    for (const auto& [multiple, frame] : cases) {
        s.multiple = multiple;
        EXPECT_EQ(FrameFor(s, 320, 200), frame) << multiple;
    }
    const std::pair<int, FrameShape> text[] = {
        {1, {720, 400, 20, 27}}, {3, {720, 400, 20, 27}}, {4, {1440, 800, 20, 27}}};
    for (const auto& [multiple, frame] : text) {
        s.multiple = multiple;
        EXPECT_EQ(FrameFor(s, 720, 400), frame) << multiple;
    }
}

double Seconds(std::uint64_t frames) {
    return static_cast<double>(frames) * pc::refresh_period_us * 1e-6;
}

// The rate fills the limit over the clip's length, below it by a margin for the
// encoder's aim and the file's own bytes; a longer clip never gets larger frames.
TEST(VideoSettings, ChatFillsItsLimitAtTheLargestSizeItsLengthAllows) {
    int last_multiple = 5;
    for (const std::uint64_t frames : {70u, 700u, 2100u, 4205u, 8410u, 42050u}) {
        SCOPED_TRACE(frames);
        const ChatPlan plan = PlanChat(frames, default_size_limit_bytes);
        const double bytes = static_cast<double>(plan.bitrate) * Seconds(frames) / 8;
        EXPECT_LT(bytes, 0.98 * default_size_limit_bytes);
        EXPECT_GT(bytes, 0.9 * default_size_limit_bytes);
        EXPECT_GE(plan.multiple, 1);
        EXPECT_LE(plan.multiple, last_multiple);
        last_multiple = plan.multiple;
    }
    EXPECT_EQ(PlanChat(70, default_size_limit_bytes).multiple, 4) << "a second: the largest";
    EXPECT_EQ(PlanChat(4205, default_size_limit_bytes).multiple, 2) << "a minute: 640x400";
    EXPECT_EQ(PlanChat(42050, default_size_limit_bytes).multiple, 1) << "ten minutes";
    EXPECT_EQ(PlanChat(4205, 4 * default_size_limit_bytes).multiple, 4) << "a minute in 40 MB";
}

TEST(VideoSettings, ChatKeepsWhatLandsWithinItsLimitAndAimsAgainOtherwise) {
    const std::int64_t limit = 10'000'000;
    EXPECT_TRUE(ChatFits(limit, limit));
    EXPECT_TRUE(ChatFits(9'500'000, limit));
    EXPECT_FALSE(ChatFits(limit + 1, limit));
    EXPECT_FALSE(ChatFits(9'499'999, limit));
    // A pass that came out 10 % too large aims 10 % lower next time, and the reverse.
    const std::int64_t rate = 1'000'000;
    EXPECT_LT(CorrectChatBitrate(rate, 11'000'000, limit), rate);
    EXPECT_GT(CorrectChatBitrate(rate, 8'000'000, limit), rate);
    EXPECT_NEAR(static_cast<double>(CorrectChatBitrate(rate, 9'700'000, limit)), 1e6, 1e3);
}

TEST(VideoSettings, TheWindowsClipsAreThePresetOrTheFormatAsked) {
    struct Case {
        std::vector<std::string> args;
        VideoChoice choice;
    };
    const auto choice = [](VideoPreset preset, std::optional<RecordSize> size = {},
                           std::int64_t limit = default_size_limit_bytes) {
        VideoChoice c;
        c.preset = preset;
        c.size = size;
        c.size_limit = limit;
        return c;
    };
    VideoChoice gif;
    gif.gif = true;
    const Case cases[] = {
        {{}, choice(VideoPreset::Share)},
        {{"--record-format", "mp4"}, choice(VideoPreset::Share)},
        {{"--record-format", "gif"}, gif},
        // The lossless clips of before the presets: 1440x1080 unless a size is asked.
        {{"--record-format", "mkv"}, choice(VideoPreset::Archive, RecordSize{1440, 1080})},
        {{"--record-format", "mkv", "--record-size", "native"},
         choice(VideoPreset::Archive, RecordSize{0, 0, true})},
        // A preset takes the format's place.
        {{"--record-format", "gif", "--record-preset", "small"}, choice(VideoPreset::Small)},
        {{"--record-preset", "SITE", "--record-size", "1920x1080"},
         choice(VideoPreset::Site, RecordSize{1920, 1080})},
        {{"--record-preset", "chat", "--size-limit", "8MB"},
         choice(VideoPreset::Chat, {}, 8'000'000)},
        {{"--record-preset", "chat", "--size-limit", "25.5"},
         choice(VideoPreset::Chat, {}, 25'500'000)},
    };
    for (const Case& c : cases) {
        const std::string line = ::testing::PrintToString(c.args);
        std::vector<const char*> argv = {"plasma"};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        const ParseResult r = ParseOptions("plasma", static_cast<int>(argv.size()), argv.data());
        ASSERT_EQ(r.outcome, ParseResult::Outcome::Run) << line;
        EXPECT_EQ(ClipChoice(r.options), c.choice) << line;
    }
}

TEST(VideoSettings, PresetsAreNamedInAnyCase) {
    for (VideoPreset p : {VideoPreset::Share, VideoPreset::Small, VideoPreset::Chat,
                          VideoPreset::Site, VideoPreset::Av1, VideoPreset::Archive}) {
        const std::string name(PresetName(p));
        EXPECT_EQ(PresetNamed(name), p);
        std::string upper = name;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(PresetNamed(upper), p);
    }
    EXPECT_FALSE(PresetNamed("mp4"));
    EXPECT_FALSE(PresetNamed(""));
    EXPECT_EQ(PresetNames(), "share, small, chat, site, av1 or archive");
}

TEST(ClipRecorder, AClipSpansTheRefreshesFromItsStartToItsEnd) {
    ClipRecorder clip;
    EXPECT_FALSE(clip.End(10).has_value()) << "none open";
    clip.Begin(99);
    EXPECT_TRUE(clip.Open());
    const auto span = clip.End(250);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->first, 100u);
    EXPECT_EQ(span->last, 250u);
    EXPECT_FALSE(clip.Open());
    // Ended before its first refresh came: it holds nothing.
    clip.Begin(300);
    EXPECT_FALSE(clip.End(300).has_value());
    // Ended by the run's end: to the end, whatever comes last.
    clip.Begin(300);
    const auto rest = clip.End(std::nullopt);
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(rest->first, 301u);
    EXPECT_FALSE(rest->last.has_value());
}

TEST(Progress, ALineEachTenthOrABarRedrawnInPlace) {
    EXPECT_EQ(Progress::Line("plasma: a.mp4", 30), "plasma: a.mp4: 30 %\n");
    EXPECT_EQ(Progress::Bar("plasma: a.mp4", 0),
              "\rplasma: a.mp4 [..............................] 0 %");
    EXPECT_EQ(Progress::Bar("plasma: a.mp4", 50),
              "\rplasma: a.mp4 [###############...............] 50 %");
    EXPECT_EQ(Progress::Bar("plasma: a.mp4", 100),
              "\rplasma: a.mp4 [##############################] 100 %");
}

}  // namespace
}  // namespace host
