// Recorded runs, replayed: every program's recording replays with every check passing
// and the same pictures, output and exit status; a recording that no longer matches
// the run says where at once; a replay ends where its recording ended; the recording
// alone fixes the run's settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "common/host/files/png_writer.h"
#include "common/tests/run_program.h"

namespace {

struct Program {
    const char* name;
    std::string binary;
    const char* script;
    std::vector<std::string> extra;
};

const std::string pictures = MODE13_SOURCE_DIR "/noughts/pictures";

const Program programs[] = {
    {"plasma", MODE13_BINARY_DIR "/plasma/plasma", "@160 key tap Enter\n", {}},
    {"fire", MODE13_BINARY_DIR "/fire/fire", "@100 key down Esc\n@101 key up Esc\n", {}},
    {"spin",
     MODE13_BINARY_DIR "/spin/spin",
     "@30 key tap Enter\n@45 key down Insert\n@80 key up Insert\n@150 key down GreyUp\n"
     "@190 key up GreyUp\n@200 key down Z\n@230 key up Z\n@260 key tap Esc\n",
     {}},
    {"spinauto",
     MODE13_BINARY_DIR "/spin/spinauto",
     "@80 key down X\n@120 key up X\n@150 key tap Esc\n",
     {}},
    {"noughts",
     MODE13_BINARY_DIR "/noughts/noughts",
     "@40 mouse down right\n@42 mouse up right\n@120 mouse to 159 100\n@122 mouse down left\n"
     "@125 mouse up left\n@160 mouse move -200 -150\n@170 mouse down left\n@172 mouse up left\n"
     "@300 key down Esc\n@305 key up Esc\n",
     {"--dir", pictures}},
};

// A recording made headless with the program's script.
std::string Record(const Program& p, const std::string& folder,
                   const std::vector<std::string>& more = {}) {
    const std::string script = testing_support::WriteFile(folder + "/script.txt", p.script);
    const std::string recording = folder + "/run.replay";
    std::vector<std::string> args = {"--headless", "--time",        "14:15:16.17",
                                     "--input",    script,          "--record-input",
                                     recording,    "--dump-frames", folder + "/recorded"};
    args.insert(args.end(), p.extra.begin(), p.extra.end());
    args.insert(args.end(), more.begin(), more.end());
    const auto run = testing_support::Run(p.binary, args);
    EXPECT_EQ(run.status, 0) << run.err;
    return recording;
}

std::vector<pc::Picture> Dumps(const std::string& folder) {
    std::vector<pc::Picture> dumps;
    for (int k = 1;; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", k);
        auto picture = host::ReadPng(folder + name);
        if (!picture) return dumps;
        dumps.push_back(*picture);
    }
}

TEST(Replay, EveryProgramsRecordingReplaysWithEveryCheckPassing) {
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const std::string folder = testing_support::ScratchFolder(std::string("replay_") + p.name);
        const std::string recording = Record(p, folder);
        const std::string text = testing_support::ReadFile(recording);
        EXPECT_NE(text.find("@70 check "), std::string::npos) << text;
        EXPECT_NE(text.find("program " + std::string(p.name) + "\n"), std::string::npos);
        EXPECT_NE(text.find("set time 14:15:16.17\n"), std::string::npos);
        // The program's settings come from the file alone.
        std::vector<std::string> args = {"--headless", "--input", recording, "--dump-frames",
                                         folder + "/replayed"};
        if (std::string(p.name) == "noughts") args.insert(args.end(), {"--dir", pictures});
        const auto replay = testing_support::Run(p.binary, args);
        EXPECT_EQ(replay.status, 0) << replay.err;
        EXPECT_TRUE(replay.err.find("diverged") == std::string::npos) << replay.err;
        const auto recorded = Dumps(folder + "/recorded"), replayed = Dumps(folder + "/replayed");
        ASSERT_GT(recorded.size(), 90u);
        ASSERT_EQ(recorded.size(), replayed.size());
        for (std::size_t k = 0; k < recorded.size(); ++k)
            ASSERT_TRUE(recorded[k] == replayed[k]) << "refresh " << k + 1;
    }
}

// The line of the recording that holds `needle`, taken out or rewritten by `edit`.
std::string EditLine(const std::string& text, const std::string& needle,
                     const std::function<std::string(const std::string&)>& edit) {
    const auto at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    const auto start = text.rfind('\n', at) + 1, end = text.find('\n', at) + 1;
    return text.substr(0, start) + edit(text.substr(start, end - start)) + text.substr(end);
}

// One refresh later: the line's time in microseconds plus 14268.
std::string OneRefreshLater(const std::string& line) {
    const auto us = line.find("us ");
    const unsigned long long t = std::stoull(line.substr(1, us - 1));
    std::string later = "@";
    later += std::to_string(t + 14268);
    later += line.substr(us);
    return later;
}

TEST(Replay, AnEditedRecordingDivergesAtTheFirstCheckAfterTheEdit) {
    const Program& spin = programs[2];
    const std::string folder = testing_support::ScratchFolder("replay_edited");
    const std::string text = testing_support::ReadFile(Record(spin, folder));
    struct Case {
        const char* what;
        std::string edited;
    };
    // Grey Up goes down at refresh 150, between the checks at 140 and 210.
    const Case cases[] = {
        {"an event removed", EditLine(text, "key down GreyUp", [](auto&) { return ""; })},
        {"an event moved by one refresh", EditLine(text, "key down GreyUp", OneRefreshLater)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string edited = testing_support::WriteFile(folder + "/edited.replay", c.edited);
        const auto replay = testing_support::Run(
            spin.binary, {"--headless", "--input", edited, "--screenshot", folder + "/shot.png",
                          "--dump-frames", folder + "/edited"});
        EXPECT_EQ(replay.status, 3);
        EXPECT_EQ(replay.err,
                  "replay diverged between refresh 140 and refresh 210: the picture differs from "
                  "the recording\n");
        // The run stopped there, and its screenshot is the picture that differed.
        const auto dumps = Dumps(folder + "/edited");
        ASSERT_EQ(dumps.size(), 210u);
        const auto shot = host::ReadPng(folder + "/shot.png");
        ASSERT_TRUE(shot.has_value());
        EXPECT_TRUE(*shot == dumps.back());
        EXPECT_FALSE(*shot == Dumps(folder + "/recorded")[209]);
    }
}

TEST(Replay, AChangedPictureFileIsNamed) {
    const Program& noughts = programs[4];
    const std::string folder = testing_support::ScratchFolder("replay_changed_file");
    const std::string recording = Record(noughts, folder);
    const std::string changed = folder + "/pictures";
    std::filesystem::copy(pictures, changed);
    std::string sheet = testing_support::ReadFile(changed + "/TTTFONTS.GIF");
    sheet[sheet.size() / 2] ^= 0x01;
    testing_support::WriteFile(changed + "/TTTFONTS.GIF", sheet);
    const auto replay = testing_support::Run(
        noughts.binary, {"--headless", "--input", recording, "--dir", changed});
    EXPECT_EQ(replay.status, 3);
    const std::regex says(
        "replay diverged between refresh [0-9]+ and refresh [0-9]+: the file TTTFONTS.GIF "
        "differs from the recording\n");
    EXPECT_TRUE(std::regex_match(replay.err, says)) << replay.err;
}

TEST(Replay, TheRecordingFixesTheSettingsAndTheCommandLineMayNotContradictIt) {
    const Program& noughts = programs[4];
    const std::string folder = testing_support::ScratchFolder("replay_settings");
    const std::string recording = Record(noughts, folder, {"--disk-speed", "instant"});
    EXPECT_NE(testing_support::ReadFile(recording).find("set disk-speed instant\n"),
              std::string::npos);
    const auto replay = testing_support::Run(
        noughts.binary, {"--headless", "--input", recording, "--dir", pictures});
    EXPECT_EQ(replay.status, 0) << replay.err;
    const auto same = testing_support::Run(
        noughts.binary,
        {"--headless", "--input", recording, "--dir", pictures, "--disk-speed", "instant"});
    EXPECT_EQ(same.status, 0) << same.err;
    struct Case {
        std::vector<std::string> option;
        const char* says;
    };
    const Case cases[] = {
        {{"--disk-speed", "period"},
         "--disk-speed period contradicts the script's disk-speed instant"},
        {{"--time", "14:15:16"}, "--time 14:15:16.00 contradicts the script's time 14:15:16.17"},
        {{"--heap", "100000"}, "--heap 100000 contradicts the script's heap 409600"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless", "--input", recording, "--dir", pictures};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const auto refused = testing_support::Run(noughts.binary, args);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, std::string("noughts: ") + c.says + "\n");
    }
    const auto other = testing_support::Run(MODE13_BINARY_DIR "/plasma/plasma",
                                            {"--headless", "--input", recording});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("is a run of noughts, not of plasma"), std::string::npos) << other.err;
}

// The refresh and the status of a recording's end line.
std::pair<std::uint64_t, int> EndOf(const std::string& text) {
    static const std::regex end(R"(us end refresh ([0-9]+) status ([0-9]+) )");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, end)) << text;
    return {std::stoull(m[1]), std::stoi(m[2])};
}

// A replay bounded in time: a run that never ends is a failure, not a hung test.
testing_support::RunResult Replay(const std::string& binary, std::vector<std::string> args) {
    args.insert(args.begin(), {"--kill-after=5", "120", binary});
    return testing_support::Run("/usr/bin/timeout", args);
}

// A recording of a run that a signal stopped ends where that run was stopped: its
// replay shows the same refreshes and ends there with status 0, as --frames ends a run.
TEST(Replay, ARunStoppedByASignalReplaysToWhereItStopped) {
    const std::string folder = testing_support::ScratchFolder("replay_signalled");
    const std::string recording = folder + "/run.replay", recorded = folder + "/recorded";
    const pid_t child = fork();
    if (child == 0) {
        freopen((folder + "/err").c_str(), "w", stderr);
        execl(programs[0].binary.c_str(), programs[0].binary.c_str(), "--headless", "--time",
              "12:00:00", "--record-input", recording.c_str(), "--dump-frames", recorded.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    auto dumped = [&] {
        std::error_code ec;
        return std::distance(std::filesystem::directory_iterator(recorded, ec),
                             std::filesystem::directory_iterator());
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dumped() < 200 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    ASSERT_EQ(WEXITSTATUS(wstatus), 143) << testing_support::ReadFile(folder + "/err");
    const auto [last, status] = EndOf(testing_support::ReadFile(recording));
    EXPECT_EQ(status, 143);
    ASSERT_GE(last, 200u);

    const auto replay = Replay(programs[0].binary, {"--headless", "--input", recording,
                                                    "--dump-frames", folder + "/replayed"});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err,
              "stopped after refresh " + std::to_string(last) + ", where the recording ends\n");
    const auto replayed = Dumps(folder + "/replayed");
    ASSERT_EQ(replayed.size(), last);
    const auto shown = Dumps(recorded);
    ASSERT_GE(shown.size(), last);
    EXPECT_TRUE(replayed.back() == shown[last - 1]);
}

// Where the recording says the program ended and the replayed program goes on (its
// ending key taken out of the recording), the replay has diverged, and says so at
// the refresh after the recorded end.
TEST(Replay, AProgramThatGoesOnPastTheRecordedEndDiverges) {
    const Program& plasma = programs[0];
    const std::string folder = testing_support::ScratchFolder("replay_goes_on");
    const std::string text = testing_support::ReadFile(Record(plasma, folder));
    const auto [last, status] = EndOf(text);
    EXPECT_EQ(status, 0);
    // The key's release never reached the PC: the program had ended.
    const std::string edited = EditLine(text, "key down Enter", [](auto&) { return ""; });
    const std::string file = testing_support::WriteFile(folder + "/edited.replay", edited);
    const auto replay = Replay(plasma.binary, {"--headless", "--input", file});
    EXPECT_EQ(replay.status, 3) << replay.err;
    EXPECT_EQ(replay.err, "replay diverged between refresh 140 and refresh " +
                              std::to_string(last + 1) +
                              ": the program went on where the recorded run ended (after refresh " +
                              std::to_string(last) + ")\n");
}

// Ctrl+C during a replay ends it as it ends any run, with 130, and is no divergence.
TEST(Replay, ASignalDuringAReplayEndsItWith128PlusTheSignal) {
    const Program& plasma = programs[0];
    const std::string folder = testing_support::ScratchFolder("replay_interrupted");
    // A recording whose end lies far ahead: the replay is still going when the signal
    // comes.
    std::string text = testing_support::ReadFile(Record(plasma, folder, {"--frames", "100"}));
    text = EditLine(text, "set frames 100", [](auto&) { return "set frames 4000000000\n"; });
    text = EditLine(text, "us end refresh", [](const std::string& line) {
        return std::regex_replace(line, std::regex("refresh 100 "), "refresh 4000000000 ");
    });
    const std::string file = testing_support::WriteFile(folder + "/long.replay", text);
    const std::string frames = folder + "/replayed";
    const pid_t child = fork();
    if (child == 0) {
        freopen((folder + "/err").c_str(), "w", stderr);
        execl(plasma.binary.c_str(), plasma.binary.c_str(), "--headless", "--input", file.c_str(),
              "--dump-frames", frames.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto dumped = [&] {
        std::error_code ec;
        return std::distance(std::filesystem::directory_iterator(frames, ec),
                             std::filesystem::directory_iterator());
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dumped() < 150 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::kill(child, SIGINT), 0);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    const std::string err = testing_support::ReadFile(folder + "/err");
    EXPECT_EQ(WEXITSTATUS(wstatus), 130) << err;
    EXPECT_EQ(err.find("diverged"), std::string::npos) << err;
}

// The game that the replay benchmark times, played in the window with the mouse moved
// as a hand moves it, still replays: a change that alters the run is found here.
TEST(Replay, TheBenchmarksRecordedGameStillReplays) {
    const auto replay = testing_support::Run(
        MODE13_BINARY_DIR "/noughts/noughts",
        {"--headless", "--input", MODE13_SOURCE_DIR "/common/host/bench/one_minute_game.replay",
         "--dir", pictures});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err.find("diverged"), std::string::npos) << replay.err;
    EXPECT_EQ(replay.out.size(), 617u) << "the farewell banner";
}

}  // namespace
