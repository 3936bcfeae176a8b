// The video command through the executables: every preset's file as ffprobe and
// libavcodec read it back, the lossless one the run's very pictures, chat within its
// limit, runs that do not replay refused, and the same reliability as every output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/host/clips/child_clips.h"
#include "common/tests/run_program.h"
#include "common/tests/video_decoder.h"
#include "common/tests/video_probe.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DecodeVideo;
using testing_support::ProbeFile;
using testing_support::VideoFrame;

const std::string plasma = MODE13_BINARY_DIR "/plasma/plasma";
const std::string spin = MODE13_BINARY_DIR "/spin/spin";
const std::string fire = MODE13_BINARY_DIR "/fire/fire";
const std::string noughts = MODE13_BINARY_DIR "/noughts/noughts";
constexpr std::int64_t refresh_us = 14268;

// A recorded run and the pictures it showed, dumped.
struct Recorded {
    std::string replay;
    std::vector<pc::Picture> pictures;
};

Recorded Record(const std::string& binary, const std::string& name, int refreshes,
                const std::string& script = "", std::vector<std::string> extra = {}) {
    const std::string replay = testing_support::ScratchFolder(name + "_replay") + "/run.replay";
    extra.insert(extra.end(), {"--frames", std::to_string(refreshes), "--record-input", replay});
    auto run = testing_support::RunHeadless(binary, name, script, extra);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.pictures.size(), static_cast<std::size_t>(refreshes));
    return {replay, std::move(run.pictures)};
}

// 210 refreshes of plasma, checked at 70, 140 and 210: in a folder of this process's
// own, as the tests of this file may run side by side.
const Recorded& Plasma() {
    static const Recorded run =
        Record(plasma, "video_command_plasma_" + std::to_string(::getpid()), 210);
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The files of a folder whose names hold "partial".
std::vector<std::string> PartialFiles(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find("partial") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

// A temporary folder of the test's own for the video command's passes (TMPDIR, which
// the commands it starts inherit), so that tests side by side see only their own.
class PassesFolder {
public:
    explicit PassesFolder(const std::string& name)
        : path_(testing_support::ScratchFolder(name + "_tmp")) {
        ::setenv("TMPDIR", path_.c_str(), 1);
    }
    ~PassesFolder() { ::unsetenv("TMPDIR"); }
    PassesFolder(const PassesFolder&) = delete;
    PassesFolder& operator=(const PassesFolder&) = delete;
    // The folders the passes keep their files in.
    std::vector<std::string> Passes() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path_))
            if (entry.path().filename().string().starts_with("mode13-video-"))
                found.push_back(entry.path().string());
        return found;
    }

private:
    std::string path_;
};

TEST(VideoCommand, EveryPresetMakesAFrameForEachRefreshOfTheClipShownAt4To3) {
    struct Case {
        const char* preset;
        const char* file;
        const char* codec;
        int width, height;
        const char* pixel_shape;
    };
    const Case cases[] = {
        {"share", "share.mp4", "h264", 1440, 1080, "1:1"},
        {"small", "small.mp4", "h264", 640, 400, "5:6"},
        // A clip of a second has bits enough for the largest chat size.
        {"chat", "chat.mp4", "h264", 1280, 800, "5:6"},
        {"site", "site.mp4", "h264", 2880, 2160, "1:1"},
        {"av1", "av1.mp4", "av1", 1440, 1080, "1:1"},
        {"archive", "archive.mkv", "ffv1", 320, 200, "5:6"},
    };
    const std::string folder = testing_support::ScratchFolder("video_command_presets");
    constexpr int from = 31, to = 100, frames = to - from + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const std::string path = folder + "/" + c.file;
        const auto run = testing_support::Run(
            plasma, {"video", Plasma().replay, path, "--preset", c.preset, "--from",
                     std::to_string(from), "--to", std::to_string(to)});
        ASSERT_EQ(run.status, 0) << run.err;
        const testing_support::Probe probe = ProbeFile(path);
        EXPECT_EQ(probe.stream.at("codec_name"), c.codec);
        EXPECT_EQ(probe.stream.at("width"), std::to_string(c.width));
        EXPECT_EQ(probe.stream.at("height"), std::to_string(c.height));
        EXPECT_EQ(probe.stream.at("display_aspect_ratio"), "4:3");
        EXPECT_EQ(probe.stream.at("sample_aspect_ratio"), c.pixel_shape);
        EXPECT_EQ(probe.stream.at("nb_read_frames"), std::to_string(frames));
        ASSERT_EQ(probe.pts.size(), static_cast<std::size_t>(frames));
        if (std::string(c.file).ends_with(".mp4")) {
            // Every frame one refresh after the one before, the last one refresh long.
            for (int k = 0; k < frames; ++k)
                EXPECT_EQ(probe.pts[k] - probe.pts[0], k * refresh_us) << "frame " << k;
            ASSERT_FALSE(probe.durations.empty());
            EXPECT_EQ(probe.durations.back(), refresh_us);
        } else {
            for (int k = 0; k < frames; ++k)
                EXPECT_EQ(probe.pts[k] - probe.pts[0], (k * refresh_us + 500) / 1000);
        }
    }
    EXPECT_TRUE(PartialFiles(folder).empty());
}

// The lossless video holds exactly the pictures the run showed at those refreshes; a
// picture of another size than the first is scaled into it by nearest pixel.
TEST(VideoCommand, TheArchiveIsExactlyThePicturesOfThoseRefreshes) {
    struct Case {
        const char* name;
        const Recorded& run;
        int from, to;
        int width, height;
    };
    const Recorded help_then_graphics =
        Record(spin, "video_command_spin", 60, "@20 key tap Enter\n");
    const Case cases[] = {
        {"plasma", Plasma(), 65, 148, 320, 200},
        {"plasma_to_its_end", Plasma(), 200, 210, 320, 200},
        {"spin_help_then_graphics", help_then_graphics, 10, 50, 720, 400},
    };
    const std::string folder = testing_support::ScratchFolder("video_command_archive");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name + ".mkv";
        const std::string binary = std::string(c.name).starts_with("spin") ? spin : plasma;
        const auto made = testing_support::Run(
            binary, {"video", c.run.replay, path, "--preset", "archive", "--from",
                     std::to_string(c.from), "--to", std::to_string(c.to)});
        ASSERT_EQ(made.status, 0) << made.err;
        int mismatched = 0;
        const auto summary = DecodeVideo(path, [&](int k, const VideoFrame& frame) {
            const pc::Picture& shown = c.run.pictures[static_cast<std::size_t>(c.from - 1 + k)];
            if (frame.rgb != testing_support::NearestColours(shown, frame.width, frame.height))
                ++mismatched;
        });
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->frames, c.to - c.from + 1);
        EXPECT_EQ(summary->width, c.width);
        EXPECT_EQ(summary->height, c.height);
        EXPECT_EQ(mismatched, 0);
    }
    EXPECT_EQ(help_then_graphics.pictures[49].width, 320) << "the clip should reach the graphics";
}

// Without FILE, the whole run goes beside the recording, under its name; that name is
// never taken over unless it is given.
TEST(VideoCommand, TheWholeRunBesideTheRecordingAndNothingReplacedUnasked) {
    const std::string folder = testing_support::ScratchFolder("video_command_beside");
    const std::string replay = folder + "/my run.replay";
    fs::copy_file(Plasma().replay, replay);
    const auto made = testing_support::Run(plasma, {"video", replay, "--preset", "archive"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(ProbeFile(folder + "/my run.mkv").stream.at("nb_read_frames"), "210");
    const auto again = testing_support::Run(plasma, {"video", replay, "--preset", "archive"});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(Lines(again.err).size(), 1u) << again.err;
    EXPECT_NE(again.err.find("is there already"), std::string::npos) << again.err;
    const auto named = testing_support::Run(
        plasma, {"video", replay, folder + "/my run.mkv", "--preset", "archive", "--to", "70"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ProbeFile(folder + "/my run.mkv").stream.at("nb_read_frames"), "70");
}

// A GIF of the clip keeps every second refresh, as --record's does.
TEST(VideoCommand, AGifOfTheClip) {
    const std::string path = testing_support::ScratchFolder("video_command_gif") + "/clip.gif";
    const auto made = testing_support::Run(
        plasma, {"video", Plasma().replay, path, "--from", "11", "--to", "50"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(testing_support::ReadFile(path).substr(0, 6), "GIF89a");
    EXPECT_EQ(ProbeFile(path).stream.at("nb_read_frames"), "20");
}

// Chat's two passes fit a minute of plasma, every pixel of it changing at every
// refresh, in the limit: at most the limit, and no more than 5 % under it.
TEST(VideoCommand, ChatFitsAMinuteOfPlasmaInItsLimit) {
    const Recorded minute = Record(plasma, "video_command_minute", 4205);
    const std::string folder = testing_support::ScratchFolder("video_command_chat");
    const PassesFolder temp("video_command_chat");
    const std::string path = folder + "/chat.mp4";
    const auto made =
        testing_support::Run(plasma, {"video", minute.replay, path, "--preset", "chat"});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto bytes = static_cast<std::int64_t>(fs::file_size(path));
    EXPECT_LE(bytes, 10'000'000);
    EXPECT_GE(bytes, 9'500'000);
    const testing_support::Probe probe = ProbeFile(path);
    EXPECT_EQ(probe.stream.at("nb_read_frames"), "4205");
    EXPECT_EQ(probe.stream.at("display_aspect_ratio"), "4:3");
    EXPECT_EQ(probe.stream.at("sample_aspect_ratio"), "5:6") << "whole pixels";
    EXPECT_EQ(std::stoi(probe.stream.at("width")) % 320, 0);
    EXPECT_TRUE(temp.Passes().empty()) << "the passes' files are gone";

    // A smaller limit for a shorter clip, given as people write it.
    const std::string small = folder + "/small.mp4";
    const auto fitted =
        testing_support::Run(plasma, {"video", minute.replay, small, "--preset", "chat", "--to",
                                      "700", "--size-limit", "1.5MB"});
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    EXPECT_LE(fs::file_size(small), 1'500'000u);
    EXPECT_EQ(ProbeFile(small).stream.at("nb_read_frames"), "700");
}

// A run that does not replay as it was recorded makes no video: the replay's own line
// and exit status, nothing under the video's name, nothing beside it.
TEST(VideoCommand, ARunThatDoesNotReplayMakesNoVideo) {
    const std::string folder = testing_support::ScratchFolder("video_command_refused");
    // The program made another picture than the recording's at its second check.
    std::string text = testing_support::ReadFile(Plasma().replay);
    const std::size_t check = text.find("@140 check ");
    ASSERT_NE(check, std::string::npos);
    text[check + 11] = text[check + 11] == '0' ? '1' : '0';
    const std::string edited = testing_support::WriteFile(folder + "/edited.replay", text);
    // The game's files are not those it read.
    const std::string pictures = folder + "/pictures";
    fs::copy(MODE13_SOURCE_DIR "/noughts/pictures", pictures);
    const Recorded game = Record(noughts, "video_command_noughts", 100, "",
                                 {"--dir", pictures, "--disk-speed", "instant"});
    std::ofstream(pictures + "/3TCHOOSE.GIF", std::ios::app) << '\0';
    const Recorded fires = Record(fire, "video_command_fire", 20);

    struct Case {
        std::string binary;
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {plasma,
         {"video", edited, folder + "/edited.mp4", "--from", "100", "--to", "200"},
         3,
         "replay diverged between refresh 70 and refresh 140: the picture differs from the "
         "recording"},
        {noughts,
         {"video", game.replay, folder + "/game.mp4", "--dir", pictures},
         3,
         "replay diverged between refresh 0 and refresh 0: the file 3TCHOOSE.GIF differs from "
         "the recording"},
        {plasma,
         {"video", fires.replay, folder + "/fire.mp4"},
         2,
         "plasma: " + fires.replay + " is a run of fire, not of plasma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const auto run = testing_support::Run(c.binary, c.args);
        EXPECT_EQ(run.status, c.status);
        // The line the replay says, last, after what progress the video had made.
        std::vector<std::string> lines = Lines(run.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.says);
        lines.pop_back();
        for (const std::string& line : lines) EXPECT_TRUE(line.ends_with(" %")) << line;
        EXPECT_FALSE(fs::exists(c.args[2]));
    }
    EXPECT_TRUE(PartialFiles(folder).empty());
}

TEST(VideoCommand, BadLinesAreOneLineStatus2AndMakeNothing) {
    const std::string folder = testing_support::ScratchFolder("video_command_bad");
    const std::string replay = Plasma().replay;
    const std::string script = testing_support::WriteFile(folder + "/keys.txt", "@5 key tap A\n");
    const std::string taken = testing_support::WriteFile(folder + "/run.mp4", "a file");
    fs::copy_file(replay, folder + "/run.replay");
    // A recorded run under a video's name, which the video must not be written over.
    fs::copy_file(replay, folder + "/kept.mp4");
    struct Case {
        std::vector<std::string> args;
        const char* says;  // within the line
    };
    const Case cases[] = {
        {{}, "video needs a recorded run"},
        {{"--preset", "small"}, "video needs a recorded run"},
        {{folder + "/none.replay"}, "cannot read"},
        {{replay, "out.avi"}, "the video is a .mp4, .mkv or .gif file"},
        {{replay, "out.mp4", "--preset", "vimeo"}, "--preset: share, small, chat, site, av1"},
        {{replay, "out.mp4", "--preset", "archive"}, "--preset archive makes a .mkv file"},
        {{replay, "out.mkv"}, "--preset share makes a .mp4 file"},
        {{replay, "out.gif", "--preset", "small"}, "a GIF keeps the picture's own size"},
        {{replay, "out.mp4", "--from", "50", "--to", "40"}, "--to 40 is before --from 50"},
        {{replay, "out.mp4", "--to", "211"}, "--to 211: the run ends at refresh 210"},
        {{replay, "out.mp4", "--from", "300"}, "--from 300: the run ends at refresh 210"},
        {{replay, "out.mp4", "--from", "0"}, "--from: a whole number from 1"},
        {{replay, "out.mp4", "--preset", "chat", "--record-size", "640x400"},
         "the chat preset chooses its own size"},
        {{replay, "out.mp4", "--size-limit", "5"}, "only the chat preset fits a size limit"},
        {{replay, "out.mp4", "--preset", "chat", "--size-limit", "0.1"}, "from 0.5 to 4000"},
        {{replay, "out.mp4", "--record-size", "2880x2162"}, "at most 6220800 pixels"},
        {{replay, "out.mp4", "--preset", "av1", "--record-size", "32x32"},
         "AV1 cannot encode frames of 32x32"},
        {{replay, "out.mp4", "third"}, "video takes one recorded run and one video file"},
        {{replay, folder + "/no/such/folder/out.mp4"}, "does not exist"},
        {{script, folder + "/keys.mp4"}, "does not say where the run ends; give the last"},
        {{folder + "/run.replay"}, "run.mp4 is there already"},
        {{"-"}, "a run from standard input needs the video's FILE"},
        {{folder + "/kept.mp4", folder + "/./kept.mp4"}, "kept.mp4 itself; name another FILE"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"video"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string line = ::testing::PrintToString(args);
        const auto run = testing_support::Run(plasma, args);
        EXPECT_EQ(run.status, 2) << line;
        EXPECT_EQ(Lines(run.err).size(), 1u) << line << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << line << ": " << run.err;
        EXPECT_TRUE(run.err.starts_with("plasma: ")) << line << ": " << run.err;
    }
    EXPECT_EQ(testing_support::ReadFile(taken), "a file");
    EXPECT_EQ(testing_support::ReadFile(folder + "/kept.mp4"), testing_support::ReadFile(replay));
    for (const char* made : {"out.mp4", "out.mkv", "out.gif", "keys.mp4"})
        EXPECT_FALSE(fs::exists(folder + "/" + made)) << made;
    const auto help = testing_support::Run(plasma, {"video", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: plasma video RUN [FILE] [options]")) << help.out;
    for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
}

// Its progress, where standard error is not a terminal, is a line at each tenth, and
// the last line names what it made.
TEST(VideoCommand, ProgressIsALineEachTenthWhenNotOnATerminal) {
    const std::string path = testing_support::ScratchFolder("video_command_progress") + "/p.mkv";
    const auto made = testing_support::Run(
        plasma, {"video", Plasma().replay, path, "--preset", "archive", "--to", "120"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::string> expected;
    for (int tenth = 1; tenth <= 10; ++tenth)
        expected.push_back("plasma: " + path + ": " + std::to_string(tenth * 10) + " %");
    std::vector<std::string> lines = Lines(made.err);
    ASSERT_FALSE(lines.empty());
    const std::string last = lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(last.starts_with("plasma: made " + path + " (120 frames, ")) << last;
    // From standard input, as the window hands its clips on.
    const std::string piped = path + ".from-input.mkv";
    const pid_t child = fork();
    if (child == 0) {
        const int in = ::open(Plasma().replay.c_str(), O_RDONLY);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(null, 2);
        execl(plasma.c_str(), plasma.c_str(), "video", "-", piped.c_str(), "--preset", "archive",
              "--to", "30", nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ProbeFile(piped).stream.at("nb_read_frames"), "30");
}

// A signal ends the video command with its status and leaves nothing, in one pass and
// in chat's passes, whose processes it stops too.
TEST(VideoCommand, AStoppedVideoLeavesNothing) {
    const Recorded minute = Record(plasma, "video_command_stopped_run", 700);
    const std::string folder = testing_support::ScratchFolder("video_command_stopped");
    const PassesFolder temp("video_command_stopped");
    struct Case {
        const char* preset;
        int signal;
    };
    for (const Case c : {Case{"site", SIGINT}, Case{"chat", SIGTERM}}) {
        SCOPED_TRACE(c.preset);
        const std::string path = folder + "/" + c.preset + ".mp4";
        const std::string err = folder + "/" + c.preset + ".err";
        const pid_t child = fork();
        if (child == 0) {
            const int out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 2);
            execl(plasma.c_str(), plasma.c_str(), "video", minute.replay.c_str(), path.c_str(),
                  "--preset", c.preset, nullptr);
            _exit(127);
        }
        // Once the video is under way: its first tenth.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (testing_support::ReadFile(err).find("10 %") == std::string::npos &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // To this process alone: the passes of chat are stopped by it.
        kill(child, c.signal);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << testing_support::ReadFile(err);
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << testing_support::ReadFile(err);
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_TRUE(PartialFiles(folder).empty());
    EXPECT_TRUE(temp.Passes().empty());
}

// What the window hands a clip's video on as: the video command, the clip's run on
// standard input, every setting in one word with its option.
TEST(VideoCommand, AClipIsMadeByTheVideoCommand) {
    host::Clip clip;
    clip.first = 120;
    clip.last = 820;
    clip.path = "plasma-003.mp4";
    clip.dir = "--a folder";
    EXPECT_EQ(host::ClipCommand(clip),
              (std::vector<std::string>{"video", "-", "plasma-003.mp4", "--preset=share",
                                        "--from=120", "--to=820", "--dir=--a folder"}));
    clip.last.reset();
    clip.path = "plasma-004.mp4";
    clip.choice.preset = host::VideoPreset::Chat;
    clip.choice.size_limit = 8'500'000;
    EXPECT_EQ(
        host::ClipCommand(clip),
        (std::vector<std::string>{"video", "-", "plasma-004.mp4", "--preset=chat",
                                  "--size-limit=8.500000", "--from=120", "--dir=--a folder"}));
    clip.path = "plasma-005.mkv";
    clip.choice.preset = host::VideoPreset::Archive;
    clip.choice.size = host::RecordSize{1440, 1080};
    EXPECT_EQ(
        host::ClipCommand(clip),
        (std::vector<std::string>{"video", "-", "plasma-005.mkv", "--preset=archive",
                                  "--record-size=1440x1080", "--from=120", "--dir=--a folder"}));
    clip.path = "plasma-006.gif";
    clip.choice = host::VideoChoice{};
    clip.choice.gif = true;
    EXPECT_EQ(host::ClipCommand(clip),
              (std::vector<std::string>{"video", "-", "plasma-006.gif", "--from=120",
                                        "--dir=--a folder"}));
}

}  // namespace
