// Video recordings of headless runs, as ffprobe and libavcodec read them back: a frame
// for every refresh at the PC's rate, the pictures' colours, and files that are
// complete or not there at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "common/host/scale/picture_scaler.h"
#include "common/tests/run_program.h"
#include "common/tests/video_decoder.h"
#include "common/tests/video_probe.h"

namespace {

using testing_support::DecodeVideo;
using testing_support::NearestColours;
using testing_support::PictureColours;
using testing_support::Probe;
using testing_support::ProbeFile;
using testing_support::VideoFrame;

const std::string plasma = MODE13_BINARY_DIR "/plasma/plasma";
const std::string spin = MODE13_BINARY_DIR "/spin/spin";
constexpr std::int64_t refresh_us = 14268;

// The frame duration a Matroska track declares, in nanoseconds: its DefaultDuration
// element (ID 0x23E383).
std::int64_t MatroskaDefaultDuration(const std::string& path) {
    const std::string bytes = testing_support::ReadFile(path);
    const std::string id = "\x23\xE3\x83";
    const auto at = bytes.find(id);
    if (at == std::string::npos || at + 4 >= bytes.size()) return -1;
    const auto size_byte = static_cast<std::uint8_t>(bytes[at + 3]);
    if ((size_byte & 0xF0) != 0x80) return -1;  // a one-byte size of up to 8 bytes
    std::int64_t value = 0;
    for (int i = 0; i < (size_byte & 0x0F); ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + 4 + i]);
    return value;
}

int CountLines(const std::string& text, const std::string& containing) {
    int n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(containing) != std::string::npos) ++n;
    return n;
}

// The files of a folder whose names hold "partial".
std::vector<std::string> PartialFiles(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find("partial") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

constexpr int probe_refreshes = 30;

TEST(VideoRecording, EveryRefreshIsAFrameAtThePcsRateAndTheChosenSize) {
    struct Case {
        const char* file;
        std::vector<std::string> options;
        int width, height;
    };
    const Case cases[] = {
        {"default.mp4", {}, 1440, 1080},
        {"small.mp4", {"--record-size", "640x480"}, 640, 480},
        {"wide.mp4", {"--record-size", "1920x1080"}, 1920, 1080},
        {"default.mkv", {}, 1440, 1080},
        {"native.mkv", {"--record-size", "native"}, 320, 200},
        {"small.mkv", {"--record-size", "800x600"}, 800, 600},
        // The smallest size the encoders take, and the picture's own in H.264.
        {"tiny.mkv", {"--record-size", "2x2"}, 2, 2},
        {"tiny.mp4", {"--record-size", "2x2"}, 2, 2},
        {"native.mp4", {"--record-size", "native"}, 320, 200},
    };
    const std::string folder = testing_support::ScratchFolder("video_probe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder + "/" + c.file;
        std::vector<std::string> args = {"--headless", "--frames", std::to_string(probe_refreshes),
                                         "--record", path};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = testing_support::Run(plasma, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Probe probe = ProbeFile(path);
        EXPECT_EQ(probe.stream.at("width"), std::to_string(c.width));
        EXPECT_EQ(probe.stream.at("height"), std::to_string(c.height));
        EXPECT_EQ(probe.stream.at("nb_read_frames"), std::to_string(probe_refreshes));
        ASSERT_EQ(probe.pts.size(), static_cast<std::size_t>(probe_refreshes));
        if (std::string(c.file).ends_with(".mp4")) {
            // Microseconds: every frame exactly one refresh after the one before.
            EXPECT_EQ(probe.stream.at("time_base"), "1/1000000");
            EXPECT_EQ(probe.stream.at("avg_frame_rate"), "250000/3567");  // 70.086 a second
            for (int k = 0; k < probe_refreshes; ++k)
                EXPECT_EQ(probe.pts[k] - probe.pts[0], k * refresh_us) << "frame " << k;
            for (std::int64_t d : probe.durations) EXPECT_EQ(d, refresh_us);
        } else {
            // Matroska's blocks count milliseconds: each frame at its refresh's time to
            // the nearest millisecond, the track's frame duration exact.
            EXPECT_EQ(probe.stream.at("time_base"), "1/1000");
            for (int k = 0; k < probe_refreshes; ++k)
                EXPECT_EQ(probe.pts[k] - probe.pts[0], (k * refresh_us + 500) / 1000)
                    << "frame " << k;
            EXPECT_EQ(MatroskaDefaultDuration(path), refresh_us * 1000);
        }
    }
    EXPECT_TRUE(PartialFiles(folder).empty());
}

// At native size the frames are the dumped pictures exactly; a run whose pictures
// change size keeps the first one's, the others scaled into it by nearest pixel.
TEST(VideoRecording, NativeMkvFramesAreTheDumpedPictures) {
    struct Case {
        const char* name;
        const std::string& binary;
        const char* script;
        int refreshes;
        int width, height;
    };
    const Case cases[] = {
        {"plasma", plasma, "", 40, 320, 200},
        {"spin_help", spin, "", 12, 720, 400},
        {"spin_help_then_graphics", spin, "@20 key tap Enter\n", 40, 720, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            testing_support::ScratchFolder(std::string("video_native_") + c.name) + "/run.mkv";
        const auto run = testing_support::RunHeadless(
            c.binary, std::string("video_native_dump_") + c.name, c.script,
            {"--frames", std::to_string(c.refreshes), "--record", path, "--record-size", "native"});
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        ASSERT_EQ(run.pictures.size(), static_cast<std::size_t>(c.refreshes));
        int mismatched = 0;
        const auto summary = DecodeVideo(path, [&](int k, const VideoFrame& frame) {
            if (frame.rgb != NearestColours(run.pictures[k], frame.width, frame.height))
                ++mismatched;
        });
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->width, c.width);
        EXPECT_EQ(summary->height, c.height);
        EXPECT_EQ(summary->frames, c.refreshes);
        EXPECT_EQ(mismatched, 0);
        if (std::string(c.name) == "spin_help_then_graphics") {
            EXPECT_EQ(run.pictures.back().width, 320) << "the run should reach the graphics";
        }
    }
}

// 0xRRGGBB colours in the layout the scaler draws (8 bits a component, red on top).
std::vector<std::uint32_t> SoftenedPlain(const pc::Picture& picture, int width, int height) {
    const std::vector<std::uint32_t> table = [&] {
        std::vector<std::uint32_t> t;
        for (std::size_t i = 0; i + 2 < picture.palette.size(); i += 3)
            t.push_back(static_cast<std::uint32_t>(picture.palette[i]) << 16 |
                        static_cast<std::uint32_t>(picture.palette[i + 1]) << 8 |
                        picture.palette[i + 2]);
        return t;
    }();
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
    host::DrawSoftenedPlain(picture, table, 0, out.data(), width, height, width);
    return out;
}

// For each source pixel, the frame's colour at the centre of that pixel's block (the
// frame shows the picture whole) and the picture's own colour there.
template <typename Compare>
void ForEachPixelCentre(const pc::Picture& picture, const VideoFrame& frame, Compare compare) {
    const std::vector<std::uint32_t> colours = PictureColours(picture);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const int cx = static_cast<int>((2L * x + 1) * frame.width / (2L * picture.width));
            const int cy = static_cast<int>((2L * y + 1) * frame.height / (2L * picture.height));
            compare(frame.At(cx, cy), colours[static_cast<std::size_t>(y) * picture.width + x]);
        }
    }
}

// Enlarged to 1440x1080, every source pixel's block has that pixel's colour at its
// centre, and the whole frame is the window's softened enlargement exactly.
TEST(VideoRecording, EnlargedMkvShowsEveryPixelInItsColour) {
    struct Case {
        const char* name;
        const std::string& binary;
        int refreshes;
    };
    const Case cases[] = {{"plasma", plasma, 6}, {"spin_help", spin, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            testing_support::ScratchFolder(std::string("video_1440_") + c.name) + "/run.mkv";
        const auto run = testing_support::RunHeadless(
            c.binary, std::string("video_1440_dump_") + c.name, "",
            {"--frames", std::to_string(c.refreshes), "--record", path});
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        ASSERT_EQ(run.pictures.size(), static_cast<std::size_t>(c.refreshes));
        int wrong_centres = 0, wrong_frames = 0;
        const auto summary = DecodeVideo(path, [&](int k, const VideoFrame& frame) {
            const pc::Picture& picture = run.pictures[k];
            ForEachPixelCentre(picture, frame, [&](std::uint32_t got, std::uint32_t want) {
                if (got != want) ++wrong_centres;
            });
            if (frame.rgb != SoftenedPlain(picture, frame.width, frame.height)) ++wrong_frames;
        });
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->width, 1440);
        EXPECT_EQ(summary->height, 1080);
        EXPECT_EQ(summary->frames, c.refreshes);
        EXPECT_EQ(wrong_centres, 0);
        EXPECT_EQ(wrong_frames, 0);
    }
}

// The shared video keeps the pictures' colours to within what 4:2:0 H.264 loses, as
// a player that follows the stream's colour description shows them.
TEST(VideoRecording, Mp4ShowsThePicturesColours) {
    constexpr int refreshes = 20;
    for (const std::string& binary : {plasma, spin}) {
        SCOPED_TRACE(binary);
        const std::string name = std::filesystem::path(binary).filename().string();
        const std::string path = testing_support::ScratchFolder("video_mp4_" + name) + "/run.mp4";
        const auto run =
            testing_support::RunHeadless(binary, "video_mp4_dump_" + name, "",
                                         {"--frames", std::to_string(refreshes), "--record", path});
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        ASSERT_EQ(run.pictures.size(), static_cast<std::size_t>(refreshes));
        double error_sum = 0;
        long samples = 0, far = 0;
        const auto summary = DecodeVideo(path, [&](int k, const VideoFrame& frame) {
            ForEachPixelCentre(run.pictures[k], frame, [&](std::uint32_t got, std::uint32_t want) {
                for (int shift : {0, 8, 16}) {
                    const int d = std::abs(static_cast<int>(got >> shift & 0xFF) -
                                           static_cast<int>(want >> shift & 0xFF));
                    error_sum += d;
                    ++samples;
                    if (d > 24) ++far;
                }
            });
        });
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->frames, refreshes);
        ASSERT_GT(samples, 0);
        EXPECT_LT(error_sum / static_cast<double>(samples), 4.0);
        EXPECT_LT(static_cast<double>(far) / static_cast<double>(samples), 0.01);
    }
}

// A recording that cannot be written is refused at the start, or reported at the end
// in one line that names the file and why; either way nothing is left under its name
// or beside it, and what was there is not replaced.
// A recording's format comes from its name in any case, decided once: the options
// accept it and the writer writes it.
TEST(VideoRecording, ANameInCapitalsRecordsInItsFormat) {
    struct Case {
        const char* name;
        const char* codec;  // what ffprobe names the stream's codec; "" for a GIF
    };
    for (const Case& c : {Case{"out.GIF", ""}, Case{"out.MP4", "h264"}, Case{"out.Mkv", "ffv1"}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = testing_support::ScratchFolder("video_capitals");
        const std::string path = folder + "/" + c.name;
        const auto run =
            testing_support::Run(plasma, {"--headless", "--frames", "20", "--record", path});
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.codec[0] == '\0') {
            EXPECT_EQ(testing_support::ReadFile(path).substr(0, 6), "GIF89a");
            continue;
        }
        const auto codec = testing_support::Run(
            MODE13_FFPROBE, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name", "-of", "default=noprint_wrappers=1", path});
        EXPECT_EQ(codec.out, std::string("codec_name=") + c.codec + "\n") << codec.err;
        EXPECT_EQ(ProbeFile(path).pts.size(), 20u);
    }
}

TEST(VideoRecording, AFileThatCannotBeWrittenIsOneLineAndLeavesNothing) {
    const std::string folder = testing_support::ScratchFolder("video_unwritable");
    std::filesystem::create_directory(folder + "/folder.mkv");
    std::filesystem::create_symlink("/dev/full", folder + "/full.mp4");
    std::filesystem::create_symlink("/dev/full", folder + "/full.mkv");
    std::filesystem::create_symlink("/dev/full", folder + "/full.gif");
    testing_support::WriteFile(folder + "/file", "a file, not a folder");
    struct Case {
        std::string path;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {folder + "/no/such/folder/run.mp4", 2,
         "--record: the folder " + folder + "/no/such/folder does not exist"},
        {folder + "/no/such/folder/run.mkv", 2,
         "--record: the folder " + folder + "/no/such/folder does not exist"},
        {folder + "/file/run.mp4", 2, "--record: the folder " + folder + "/file does not exist"},
        {folder + "/folder.mkv", 2, "--record: " + folder + "/folder.mkv is a folder"},
        {folder + "/full.mp4", 1, "cannot write " + folder + "/full.mp4: No space left on device"},
        {folder + "/full.mkv", 1, "cannot write " + folder + "/full.mkv: No space left on device"},
        {folder + "/full.gif", 1, "cannot write " + folder + "/full.gif: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto run =
            testing_support::Run(plasma, {"--headless", "--frames", "40", "--record", c.path});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(CountLines(run.err, "plasma: "), 1) << run.err;
        EXPECT_EQ(CountLines(run.err, "plasma: " + c.says), 1) << run.err;
        EXPECT_EQ(CountLines(run.err, ""), c.status == 1 ? 2 : 1)
            << "only the end of the run besides: " << run.err;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/folder.mkv"));
    for (const char* link : {"/full.mp4", "/full.mkv", "/full.gif"})
        EXPECT_TRUE(std::filesystem::is_symlink(folder + link)) << link;
    EXPECT_FALSE(std::filesystem::exists(folder + "/no"));
    EXPECT_TRUE(PartialFiles(folder).empty());
}

// A finished recording takes the place of a file of that name only at its end; a pipe
// is written in place as a stream a player can read as it comes, and stays a pipe.
TEST(VideoRecording, AFileIsReplacedWhenCompleteAndAPipeIsWrittenInPlace) {
    const std::string folder = testing_support::ScratchFolder("video_targets");
    for (const char* file : {"old.mp4", "old.mkv", "old.gif"}) {
        SCOPED_TRACE(file);
        const std::string path = folder + "/" + file;
        testing_support::WriteFile(path, "an older file");
        const auto run =
            testing_support::Run(plasma, {"--headless", "--frames", "12", "--record", path});
        ASSERT_EQ(run.status, 0) << run.err;
        // The GIF keeps every second refresh.
        EXPECT_EQ(ProbeFile(path).stream["nb_read_frames"],
                  std::string(file).ends_with(".gif") ? "6" : "12");
    }
    for (const char* file : {"pipe.mp4", "pipe.mkv"}) {
        SCOPED_TRACE(file);
        const std::string path = folder + "/" + file;
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        const std::string copy = folder + "/read-from-" + file;
        std::thread reader(
            [&] { testing_support::WriteFile(copy, testing_support::ReadFile(path)); });
        const auto run =
            testing_support::Run(plasma, {"--headless", "--frames", "25", "--record", path});
        reader.join();
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        Probe probe = ProbeFile(copy);
        EXPECT_EQ(probe.stream["nb_read_frames"], "25");
        EXPECT_EQ(probe.stream["width"], "1440");
    }
    EXPECT_TRUE(PartialFiles(folder).empty());
}

TEST(VideoRecording, BadRecordingOptionsAreOneLineAndStatus2) {
    const std::vector<std::vector<std::string>> bad = {
        {"--record", "run.avi"},
        {"--record", "run"},
        {"--record-size", "0x0"},
        {"--record-size", "1441x1080"},
        {"--record-size", "1440"},
        {"--record-size", "1440x1080x2"},
        {"--record-size", "wide"},
        {"--record-size", "99999x1080"},
        {"--record-format", "avi"},
        // More memory than a recording may take, refused before anything runs.
        {"--record-size", "7680x4320"},
        {"--record-size", "2882x2160"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const auto r = testing_support::Run(plasma, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(CountLines(r.err, ""), 1) << r.err;
    }
}

// The clips' settings are for the window: headless they are said to do nothing, and in
// a window a size their encoder refuses is refused before the window opens.
TEST(VideoRecording, TheClipsSettingsAreTheWindowsAndCheckedBeforeItOpens) {
    const auto headless = testing_support::Run(
        plasma, {"--headless", "--frames", "1", "--record-preset", "chat", "--size-limit", "8"});
    EXPECT_EQ(headless.status, 0) << headless.err;
    EXPECT_NE(headless.err.find("plasma: --record-preset has no effect with --headless\n"),
              std::string::npos)
        << headless.err;
    EXPECT_NE(headless.err.find("plasma: --size-limit has no effect with --headless\n"),
              std::string::npos)
        << headless.err;
    // Without a display the window could not open either: the settings are refused first.
    const auto refused =
        testing_support::Run("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", plasma,
                                              "--record-preset", "av1", "--record-size", "32x32"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "plasma: the clips of Ctrl+F7: AV1 cannot encode frames of 32x32 (Invalid "
              "argument)\n");
}

}  // namespace
