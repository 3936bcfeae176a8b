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
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/host/files/png_writer.h"
#include "common/host/input_script.h"
#include "common/host/run_binary.h"
#include "common/host/run_hash.h"
#include "common/tests/run_program.h"

namespace {

// One program to record: its name as the recording's program line gives it, its binary, the input
// script that brings it to its end, and `extra`, the arguments a recording does not carry and a
// replay must be given again.
struct Program {
    const char* name;
    std::string binary;
    const char* script;
    std::vector<std::string> extra;
};

// Stands before `programs`, whose last entry copies it: within one source file such objects are
// initialised in the order they are written, so the other way round the entry would copy a string
// not yet made.
const std::string pictures = MODE13_SOURCE_DIR "/noughts/pictures";

// The tests pick entries by index (0 plasma, 1 fire, 2 spin, 4 noughts), so a new program belongs
// at the end. Each script must run past refresh 90, as the replay tests ask for more than 90
// pictures and for a check at refresh 70; fire, with its Esc at 100, is the shortest.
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

// A recording made headless with the program's script, as `name` in `folder`.
std::string Record(const Program& p, const std::string& folder,
                   const std::vector<std::string>& more = {},
                   const std::string& name = "run.replay") {
    // The ending of `name` chooses what gets written: "run.replay" gives the recording as text,
    // "run.link" gives the run as a link. The script and the dumped pictures have fixed names, so
    // a second call with the same folder writes over those of the first.
    const std::string script = testing_support::WriteFile(folder + "/script.txt", p.script);
    const std::string recording = folder + "/" + name;
    // The clock is fixed, so that two recordings of one program come out the same; the tests also
    // look for this very time in the recording's settings.
    std::vector<std::string> args = {"--headless", "--time",        "14:15:16.17",
                                     "--input",    script,          "--record-input",
                                     recording,    "--dump-frames", folder + "/recorded"};
    args.insert(args.end(), p.extra.begin(), p.extra.end());
    args.insert(args.end(), more.begin(), more.end());
    const auto run = testing_support::Run(p.binary, args);
    // A failed run is noted here but does not stop the caller, which still gets the path.
    EXPECT_EQ(run.status, 0) << run.err;
    return recording;
}

// Reads the pictures from 000001.png up to the first number that is missing or unreadable, so the
// picture of refresh k is at index k - 1. A folder that does not exist gives an empty list.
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
        // Checks come every 70 refreshes, which is where the ranges in the divergence messages
        // below (0 to 70, 70 to 140, 140 to 210) come from.
        EXPECT_NE(text.find("@70 check "), std::string::npos) << text;
        EXPECT_NE(text.find("\nhash xxh64\n"), std::string::npos) << text;
        EXPECT_NE(text.find("program " + std::string(p.name) + "\n"), std::string::npos);
        EXPECT_NE(text.find("set time 14:15:16.17\n"), std::string::npos);
        // The program's settings come from the file alone.
        std::vector<std::string> args = {"--headless", "--input", recording, "--dump-frames",
                                         folder + "/replayed"};
        // The folder of pictures is the exception: the recording names the files read and their
        // hashes, not where they lie.
        if (std::string(p.name) == "noughts") args.insert(args.end(), {"--dir", pictures});
        const auto replay = testing_support::Run(p.binary, args);
        EXPECT_EQ(replay.status, 0) << replay.err;
        EXPECT_TRUE(replay.err.find("diverged") == std::string::npos) << replay.err;
        const auto recorded = Dumps(folder + "/recorded"), replayed = Dumps(folder + "/replayed");
        // Without a lower bound, two empty folders would compare as equal; the equal sizes
        // asserted next keep the index into `replayed` in range.
        ASSERT_GT(recorded.size(), 90u);
        ASSERT_EQ(recorded.size(), replayed.size());
        for (std::size_t k = 0; k < recorded.size(); ++k)
            ASSERT_TRUE(recorded[k] == replayed[k]) << "refresh " << k + 1;
    }
}

// The line of the recording that holds `needle`, taken out or rewritten by `edit`.
std::string EditLine(const std::string& text, const std::string& needle,
                     const std::function<std::string(const std::string&)>& edit) {
    // The first line with the needle is the one edited, so a needle has to be long enough to
    // single out its line.
    const auto at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    // For a needle in the first line rfind finds nothing, and npos + 1 wraps round to 0, the start
    // of the text. The end lies after the line's newline: an edit that returns "" removes the line
    // whole, and one that rewrites it must give the newline back.
    const auto start = text.rfind('\n', at) + 1, end = text.find('\n', at) + 1;
    return text.substr(0, start) + edit(text.substr(start, end - start)) + text.substr(end);
}

// One refresh later: the line's time in microseconds plus 14268.
std::string OneRefreshLater(const std::string& line) {
    // The line has the form "@TIMEus EVENT": the digits lie between the "@" and "us ", and all
    // from "us " on is kept, newline included. "@1000us key down GreyUp" becomes "@15268us key
    // down GreyUp".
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
    // The recording's pictures stay in the folder's "recorded" and are compared with the replay's
    // at the end of each case.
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
        // Status 3 means a replay that diverged; input refused before anything runs gives 2.
        EXPECT_EQ(replay.status, 3);
        EXPECT_EQ(replay.err,
                  "replay diverged between refresh 140 and refresh 210: the picture differs from "
                  "the recording\n");
        // The run stopped there, and its screenshot is the picture that differed.
        const auto dumps = Dumps(folder + "/edited");
        // The message names a range because the run is compared at checks: 140 was the last to
        // pass and 210 the first to fail. The picture of 210 is still dumped, and none after it.
        ASSERT_EQ(dumps.size(), 210u);
        const auto shot = host::ReadPng(folder + "/shot.png");
        ASSERT_TRUE(shot.has_value());
        EXPECT_TRUE(*shot == dumps.back());
        // Index 209 is refresh 210 of the recorded run. Its picture has to be another one than the
        // screenshot, or the divergence would have been reported for nothing.
        EXPECT_FALSE(*shot == Dumps(folder + "/recorded")[209]);
    }
}

TEST(Replay, AChangedPictureFileIsNamed) {
    const Program& noughts = programs[4];
    const std::string folder = testing_support::ScratchFolder("replay_changed_file");
    const std::string recording = Record(noughts, folder);
    const std::string changed = folder + "/pictures";
    // The copy is what gets damaged; the pictures in the source tree serve the other tests too.
    // Without options, copy takes the files directly in the folder and no subfolders.
    std::filesystem::copy(pictures, changed);
    std::string sheet = testing_support::ReadFile(changed + "/TTTFONTS.GIF");
    // One bit of the middle byte is flipped, so the file keeps its name and its length and differs
    // in content alone.
    sheet[sheet.size() / 2] ^= 0x01;
    testing_support::WriteFile(changed + "/TTTFONTS.GIF", sheet);
    const auto replay = testing_support::Run(
        noughts.binary, {"--headless", "--input", recording, "--dir", changed});
    EXPECT_EQ(replay.status, 3);
    // Which checks the file falls between is left open. regex_match has to cover the whole of the
    // error output, so a second message would fail the test.
    const std::regex says(
        "replay diverged between refresh [0-9]+ and refresh [0-9]+: the file TTTFONTS.GIF "
        "differs from the recording\n");
    EXPECT_TRUE(std::regex_match(replay.err, says)) << replay.err;
}

TEST(Replay, TheRecordingFixesTheSettingsAndTheCommandLineMayNotContradictIt) {
    const Program& noughts = programs[4];
    const std::string folder = testing_support::ScratchFolder("replay_settings");
    // A disk speed is given here so that the replay without the option has a setting to take from
    // the recording.
    const std::string recording = Record(noughts, folder, {"--disk-speed", "instant"});
    EXPECT_NE(testing_support::ReadFile(recording).find("set disk-speed instant\n"),
              std::string::npos);
    const auto replay = testing_support::Run(
        noughts.binary, {"--headless", "--input", recording, "--dir", pictures});
    EXPECT_EQ(replay.status, 0) << replay.err;
    // An option that repeats the recorded value is no contradiction and is accepted.
    const auto same = testing_support::Run(
        noughts.binary,
        {"--headless", "--input", recording, "--dir", pictures, "--disk-speed", "instant"});
    EXPECT_EQ(same.status, 0) << same.err;
    struct Case {
        std::vector<std::string> option;
        const char* says;
    };
    // Values are compared and shown in their full form: 14:15:16 is read as 14:15:16.00 and so
    // differs from the recorded 14:15:16.17. The heap was not given when recording, yet the
    // recording holds it: settings left at their defaults are fixed as well.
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
        // Status 2 and not 3: the contradiction is found in the settings, and is no divergence of
        // a run.
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, std::string("noughts: ") + c.says + "\n");
    }
    // The recording names its program, so another program refuses it instead of running and
    // diverging.
    const auto other = testing_support::Run(MODE13_BINARY_DIR "/plasma/plasma",
                                            {"--headless", "--input", recording});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("is a run of noughts, not of plasma"), std::string::npos) << other.err;
}

// A recording's hash line names the hash its checks were made with: without the line,
// it is read as one made before there was the line, with FNV-1a, and every check of a
// recording made now differs.
TEST(Replay, ARecordingWithoutItsHashLineDivergesAtItsFirstCheck) {
    const Program& plasma = programs[0];
    const std::string folder = testing_support::ScratchFolder("replay_hash_line");
    const std::string text = testing_support::ReadFile(Record(plasma, folder));
    const std::string edited = testing_support::WriteFile(
        folder + "/edited.replay", EditLine(text, "hash xxh64", [](auto&) { return ""; }));
    const auto replay = testing_support::Run(plasma.binary, {"--headless", "--input", edited});
    EXPECT_EQ(replay.status, 3);
    // Refresh 0 stands for the start of the run, as no check had passed before the one at 70.
    EXPECT_EQ(replay.err,
              "replay diverged between refresh 0 and refresh 70: the picture differs from the "
              "recording\n");
}

// A recording as mode13 wrote them before there was a hash line: a run of the game
// recorded now, with every hash made again with FNV-1a from the pictures it dumped, the
// files it read and what it wrote, and no hash line. It replays with every check, and a
// check changed in it is found.
TEST(Replay, ARecordingWithoutAHashLineIsCheckedWithFnv1a) {
    // The game is used because it reads files, so that file, picture and output hashes are all
    // made again.
    const Program& noughts = programs[4];
    const std::string folder = testing_support::ScratchFolder("replay_fnv1a");
    const std::string script = testing_support::WriteFile(folder + "/script.txt", noughts.script);
    const std::string recording = folder + "/run.replay";
    // Record does not serve here: the output hash needs what the run wrote, and the hash of the
    // last picture needs a screenshot of the end.
    const auto run = testing_support::Run(
        noughts.binary, {"--headless", "--time", "14:15:16.17", "--input", script, "--record-input",
                         recording, "--dump-frames", folder + "/recorded", "--screenshot",
                         folder + "/end.png", "--dir", pictures});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto fnv1a = host::HashFunction::fnv1a;
    const auto picture_hash = [&](const std::string& png) {
        const auto picture = host::ReadPng(png);
        EXPECT_TRUE(picture.has_value()) << png;
        // A missing picture fails the expectation and gives the text of hash 0, so the conversion
        // goes on and the remaining lines are still checked.
        return host::HashText(picture ? host::PictureHash(*picture, fnv1a) : 0);
    };
    std::string unnamed;
    int checks = 0, files = 0;
    std::istringstream lines(testing_support::ReadFile(recording));
    // Each line is known by its words: "file NAME HASH", "@N check HASH", and an end line of ten
    // words. The hash line is dropped, and a line of another form is copied as it is.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (!w.empty() && w[0] == "hash") continue;
        if (w.size() == 3 && w[0] == "file") {
            const std::string bytes = testing_support::ReadFile(pictures + "/" + w[1]);
            line = "file " + w[1] + " " +
                   host::HashText(host::BytesHash(
                       std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                       fnv1a));
            ++files;
        } else if (w.size() == 3 && w[1] == "check") {
            char dump[32];
            // The check's refresh number is its picture's file name: "@70" leads to "/000070.png".
            std::snprintf(dump, sizeof dump, "/%06d.png", std::stoi(w[0].substr(1)));
            line = w[0] + " check " + picture_hash(folder + "/recorded" + dump);
            ++checks;
        } else if (w.size() == 10 && w[1] == "end") {
            // The end line holds two hashes: word 7 is that of all the program wrote to its
            // standard output, word 9 that of its last picture. The refresh and the status at
            // words 3 and 5 stay as recorded.
            host::RunHash output(fnv1a);
            output.Add(run.out);
            w[7] = host::HashText(output.Value());
            w[9] = picture_hash(folder + "/end.png");
            line = w[0];
            for (std::size_t i = 1; i < w.size(); ++i) line += " " + w[i];
        }
        unnamed += line + "\n";
    }
    // These counts show that the conversion met the lines it is for. Were none recognised, the old
    // hashes would be left standing, or a recording without checks would pass for nothing.
    ASSERT_EQ(files, 3);
    // Esc goes down at refresh 300, so the checks at 70, 140, 210 and 280 come before it.
    ASSERT_GE(checks, 4);
    const std::string converted = testing_support::WriteFile(folder + "/unnamed.replay", unnamed);
    const auto replay = testing_support::Run(
        noughts.binary, {"--headless", "--input", converted, "--dir", pictures});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err.find("diverged"), std::string::npos) << replay.err;

    // Shows that the converted hashes really are compared: with one digit changed, the check at 70
    // still passes and the one at 140 fails.
    const std::string edited = testing_support::WriteFile(
        folder + "/edited.replay", EditLine(unnamed, "@140 check", [](const std::string& line) {
            std::string changed = line;
            // The line still has its newline, so its last digit is the character before that. A 0
            // becomes 1 and any other digit 0, which makes the changed hash differ in every case.
            changed[changed.size() - 2] = changed[changed.size() - 2] == '0' ? '1' : '0';
            return changed;
        }));
    const auto diverged =
        testing_support::Run(noughts.binary, {"--headless", "--input", edited, "--dir", pictures});
    EXPECT_EQ(diverged.status, 3);
    EXPECT_EQ(diverged.err,
              "replay diverged between refresh 70 and refresh 140: the picture differs from the "
              "recording\n");
}

// The refresh and the status of a recording's end line.
std::pair<std::uint64_t, int> EndOf(const std::string& text) {
    // Compiled once, at the first call. The groups are the refresh and the status. On a text
    // without an end line the expectation fails and stoull throws on the empty group, which ends
    // the test.
    static const std::regex end(R"(us end refresh ([0-9]+) status ([0-9]+) )");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, end)) << text;
    return {std::stoull(m[1]), std::stoi(m[2])};
}

// A replay bounded in time: a run that never ends is a failure, not a hung test.
testing_support::RunResult Replay(const std::string& binary, std::vector<std::string> args) {
    // timeout sends SIGTERM after 120 seconds and SIGKILL 5 seconds later, and then gives a status
    // of its own, 124 or 137. Otherwise it passes on the program's status, so callers compare it
    // as they do with Run.
    args.insert(args.begin(), {"--kill-after=5", "120", binary});
    return testing_support::Run("/usr/bin/timeout", args);
}

// A recording of a run that a signal stopped ends where that run was stopped: its
// replay shows the same refreshes and ends there with status 0, as --frames ends a run.
TEST(Replay, ARunStoppedByASignalReplaysToWhereItStopped) {
    const std::string folder = testing_support::ScratchFolder("replay_signalled");
    const std::string recording = folder + "/run.replay", recorded = folder + "/recorded";
    // The program is started by hand because the test needs its process id to signal it. No
    // --input is given, so no script ends the run.
    const pid_t child = fork();
    if (child == 0) {
        freopen((folder + "/err").c_str(), "w", stderr);
        execl(programs[0].binary.c_str(), programs[0].binary.c_str(), "--headless", "--time",
              "12:00:00", "--record-input", recording.c_str(), "--dump-frames", recorded.c_str(),
              static_cast<char*>(nullptr));
        // Reached if execl fails. _exit leaves without running the exit handlers or flushing the
        // buffers that the child has copied from the test process.
        _exit(127);
    }
    // The folder may not exist yet when this is first asked. With the error code, the iterator
    // then equals the end and the count is 0, where the other form would throw.
    auto dumped = [&] {
        std::error_code ec;
        return std::distance(std::filesystem::directory_iterator(recorded, ec),
                             std::filesystem::directory_iterator());
    };
    // The wait is bounded: if the program dumps too little in 30 seconds, the loop gives up, the
    // child is still signalled and reaped, and the assertions after it fail.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dumped() < 200 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    // The program has to exit by itself: it catches the signal, finishes its recording and leaves
    // with 128 + 15 = 143. A process killed outright would have no exit status and no end line.
    ASSERT_TRUE(WIFEXITED(wstatus));
    ASSERT_EQ(WEXITSTATUS(wstatus), 143) << testing_support::ReadFile(folder + "/err");
    const auto [last, status] = EndOf(testing_support::ReadFile(recording));
    EXPECT_EQ(status, 143);
    ASSERT_GE(last, 200u);

    const auto replay = Replay(programs[0].binary, {"--headless", "--input", recording,
                                                    "--dump-frames", folder + "/replayed"});
    EXPECT_EQ(replay.status, 0) << replay.err;
    // The recorded status 143 is not repeated: the replay ends with 0, and the message tells where
    // it stopped.
    EXPECT_EQ(replay.err,
              "stopped after refresh " + std::to_string(last) + ", where the recording ends\n");
    const auto replayed = Dumps(folder + "/replayed");
    ASSERT_EQ(replayed.size(), last);
    const auto shown = Dumps(recorded);
    // The stopped run may have dumped more pictures than its recording's end line counts, so the
    // replay's last picture is compared with the one at that refresh and not with the last in the
    // folder.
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
    // Without its Enter the program has nothing to end it, so a replay that missed the divergence
    // would go on; hence the run bounded in time.
    const auto replay = Replay(plasma.binary, {"--headless", "--input", file});
    EXPECT_EQ(replay.status, 3) << replay.err;
    // Enter goes down at 160, so 140 is the last check that passes. The upper end is no check but
    // the first refresh after the recorded end.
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
    // The end stands in two places, the frames setting and the end line, and both are moved, so
    // that neither stops the replay at 100.
    text = EditLine(text, "set frames 100", [](auto&) { return "set frames 4000000000\n"; });
    text = EditLine(text, "us end refresh", [](const std::string& line) {
        // The space after the number keeps the pattern from matching a longer number that begins
        // with 100. The rest of the line, newline included, is copied through.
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
    // 150 pictures are more than the 100 of the recorded run, which shows that the replay is past
    // the old end when the signal is sent.
    while (dumped() < 150 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::kill(child, SIGINT), 0);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    // As with SIGTERM above, the program must catch the signal and exit by itself, here with 128 +
    // 2 = 130.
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
    // The exact length shows that the game came to its closing text; a run cut short would have
    // written less.
    EXPECT_EQ(replay.out.size(), 617u) << "the farewell banner";
}

// ---- runs as links ----

const std::string link_tool = MODE13_BINARY_DIR "/common/mode13-link";

// Files and the link command's output end in a newline, which is no part of a link: it has to go
// before the link is passed as an argument.
std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(Replay, EveryProgramsRunReplaysFromItsLinkInAFileOrAsTheArgument) {
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const std::string folder = testing_support::ScratchFolder(std::string("link_") + p.name);
        // The file's ending makes the recorder write a link, and no other option differs from a
        // recording as text.
        const std::string recorded = Record(p, folder, {}, "run.link");
        const std::string link = Trimmed(testing_support::ReadFile(recorded));
        // After "#run=" come the format's number and the program's name, each followed by a dot,
        // and then the packed data.
        EXPECT_TRUE(link.starts_with("http://127.0.0.1:8013/#run=1." + std::string(p.name) + "."))
            << link;
        const auto frames = Dumps(folder + "/recorded");
        ASSERT_GT(frames.size(), 90u);
        // The same --input option is given first the path of the file that holds the link and then
        // the link itself.
        for (const std::string& input : {recorded, link}) {
            std::vector<std::string> args = {"--headless", "--input", input, "--dump-frames",
                                             folder + "/replayed"};
            // The link, like the recording, does not say where the game's pictures lie.
            args.insert(args.end(), p.extra.begin(), p.extra.end());
            // Both passes dump into one folder: if the second dumped nothing, the pictures of the
            // first would be compared in its place.
            std::filesystem::remove_all(folder + "/replayed");
            const auto replay = testing_support::Run(p.binary, args);
            EXPECT_EQ(replay.status, 0) << replay.err;
            EXPECT_EQ(replay.err.find("diverged"), std::string::npos) << replay.err;
            const auto replayed = Dumps(folder + "/replayed");
            ASSERT_EQ(replayed.size(), frames.size());
            for (std::size_t k = 0; k < frames.size(); ++k)
                ASSERT_TRUE(frames[k] == replayed[k]) << "refresh " << k + 1;
        }
    }
}

// A packed run in a file, as the page hands an unpacked link to the program, replays as
// its recording does; one whose checksum fails is refused.
TEST(Replay, APackedRunInAFileReplays) {
    const Program& fire = programs[1];
    const std::string folder = testing_support::ScratchFolder("link_packed");
    // The recording's text is parsed and packed in this process, so what the program reads below
    // is the bare bytes, without the address and the text coding of a link.
    const host::Script script = host::ParseScript(testing_support::ReadFile(Record(fire, folder)));
    std::vector<std::uint8_t> packed = host::PackRun(script);
    const std::string file = folder + "/run.packed";
    // Built from a pair of iterators, the string keeps zero bytes, at which one built from a plain
    // pointer would end.
    testing_support::WriteFile(file, std::string(packed.begin(), packed.end()));
    const auto replay = testing_support::Run(fire.binary, {"--headless", "--input", file});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err, "");
    // One flipped bit leaves the length as it was, so it is the checksum that has to notice it.
    packed[packed.size() / 2] ^= 0x01;
    testing_support::WriteFile(file, std::string(packed.begin(), packed.end()));
    const auto refused = testing_support::Run(fire.binary, {"--headless", "--input", file});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "fire: " + file + ": the packed run is damaged: its checksum does not match\n");
}

// mode13 link turns the recording into the link that --record-input writes, and the
// link back into the recording, less its comments.
TEST(Replay, TheLinkCommandAndTheRecorderAgree) {
    const Program& noughts = programs[4];
    const std::string folder = testing_support::ScratchFolder("link_command");
    // `text` and `link` are paths here, not contents.
    const std::string text = Record(noughts, folder);
    const std::string site = "https://example.org/mode13/";
    // A second run of the game, not a conversion of the first. The links can agree because both
    // runs have the same script, clock and settings, and so give the same events and checks.
    const std::string link = Record(noughts, folder, {"--site", site}, "run.link");
    const auto made = testing_support::Run(link_tool, {"--site", site, text});
    EXPECT_EQ(made.status, 0) << made.err;
    // Compared with the newline at the end, so the command's output can be saved as a link file as
    // it is.
    EXPECT_EQ(made.out, testing_support::ReadFile(link));
    EXPECT_TRUE(made.out.starts_with(site + "#run=1.noughts.")) << made.out;

    // A link carries no comments, so the recording's lines that begin with "#" are left out before
    // the comparison; all other lines must come back in the same order and the same form.
    std::string uncommented;
    std::istringstream recording(testing_support::ReadFile(text));
    for (std::string line; std::getline(recording, line);)
        if (!line.starts_with("#")) uncommented += line + "\n";
    // --replay takes the link's file as well as the link itself.
    for (const std::string& input : {link, Trimmed(made.out)}) {
        const auto back = testing_support::Run(link_tool, {"--replay", input});
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(back.out, uncommented);
    }
}

TEST(Replay, ALinkKeepsTheChecksAndDivergesWhereItsRecordingDoes) {
    const Program& spin = programs[2];
    const std::string folder = testing_support::ScratchFolder("link_edited");
    const std::string text = testing_support::ReadFile(Record(spin, folder));
    const std::string edited = testing_support::WriteFile(
        folder + "/edited.replay", EditLine(text, "key down GreyUp", OneRefreshLater));
    // The command converts a recording without running it: the moved key goes into the link
    // unnoticed, and the divergence comes out when the program replays it.
    const auto link = testing_support::Run(link_tool, {edited});
    ASSERT_EQ(link.status, 0) << link.err;
    const auto replay =
        testing_support::Run(spin.binary, {"--headless", "--input", Trimmed(link.out)});
    EXPECT_EQ(replay.status, 3);
    EXPECT_EQ(replay.err,
              "replay diverged between refresh 140 and refresh 210: the picture differs from "
              "the recording\n");
}

// A damaged link is one line and exit status 2, and not one refresh runs.
TEST(Replay, ADamagedLinkIsRefusedInOneLineAndNothingRuns) {
    const Program& spin = programs[2];
    const std::string folder = testing_support::ScratchFolder("link_damaged");
    const std::string link =
        Trimmed(testing_support::ReadFile(Record(spin, folder, {}, "run.link")));
    // The data begins after the last dot; base64url has no dot in its alphabet, so none can lie
    // within the data.
    const std::size_t data = link.rfind('.') + 1;
    std::string other_version = link;
    other_version.replace(link.find("#run=1."), 7, "#run=7.");
    std::string changed = link;
    // Neither character belongs to base64url, so the link is refused for its characters before
    // there is anything to unpack.
    changed[data + 3] = changed[data + 3] == '!' ? '*' : '!';
    // Cut by whole groups of four characters, which base64url reads whole.
    const std::string cut = link.substr(0, data + (link.size() - data - 10) / 4 * 4);
    const std::string cut_file = testing_support::WriteFile(folder + "/cut.link", cut + "\n");
    struct Case {
        std::string binary;
        std::string input;
        std::string says;
    };
    // Each case is damaged in one way and must be named for it. One character of data is too short
    // for any byte. The file's path stands in the message when the link came from a file. The last
    // link is whole, but belongs to another program.
    const Case cases[] = {
        {spin.binary, cut,
         "spin: the run link is damaged: its data does not unpack (it is cut short or changed)"},
        {spin.binary, link.substr(0, data + 1), "spin: the run link is damaged: it is cut short"},
        {spin.binary, changed,
         "spin: the run link is damaged: it holds characters that no link holds"},
        {spin.binary, other_version,
         "spin: the run link is of format 7, made by another version of mode13: this one reads "
         "format 1"},
        {spin.binary, cut_file,
         "spin: " + cut_file +
             ": the run link is damaged: its data does not unpack (it is cut short or changed)"},
        {MODE13_BINARY_DIR "/plasma/plasma", link,
         "plasma: the run link is a run of spin, not of plasma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::filesystem::remove_all(folder + "/dumps");
        // Made anew for each case: is_empty throws on a path that does not exist, and pictures of
        // an earlier case would count against this one.
        std::filesystem::create_directory(folder + "/dumps");
        const auto run = testing_support::Run(
            c.binary, {"--headless", "--input", c.input, "--dump-frames", folder + "/dumps"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.says + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(folder + "/dumps"));
    }
    // And the link command says the same.
    const auto command = testing_support::Run(link_tool, {"--replay", cut_file});
    EXPECT_EQ(command.status, 2);
    EXPECT_EQ(command.err, "mode13 link: " + cut_file +
                               ": the run link is damaged: its data does not unpack (it is cut "
                               "short or changed)\n");
}

TEST(Replay, TheLinkCommandRefusesWhatHasNoLink) {
    const std::string folder = testing_support::ScratchFolder("link_refused");
    // A plain script is good input for a program but names none, and a link must say which program
    // it runs.
    const std::string script = testing_support::WriteFile(folder + "/script.txt", "@5 quit\n");
    const std::string bad = testing_support::WriteFile(folder + "/bad.txt", "@5 fly\n");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Each of these is found by looking at the input, so the message names the file or the option,
    // and for a bad event its line as well: ":1:" is the first line.
    const Case cases[] = {
        {{script},
         "mode13 link: " + script +
             " names no program (a line \"program NAME\"), which a link needs\n"},
        {{bad},
         "mode13 link: " + bad + ":1: 'fly' is not an event (mouse, key, quit, check, end)\n"},
        {{"--site", "example.org", script},
         "mode13 link: --site needs an address, SCHEME://HOST/PATH\n"},
        {{folder + "/none.replay"}, "mode13 link: cannot read " + folder + "/none.replay\n"},
    };
    for (const Case& c : cases) {
        const auto run = testing_support::Run(link_tool, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.says);
        // Nothing on the standard output, so a caller that stores the link is not left with part
        // of one or with the message.
        EXPECT_EQ(run.out, "");
    }
    // Wrong use and not wrong input: no argument at all, two inputs, --replay together with
    // --site, and an unknown option. Each prints the usage, of which the beginning alone is
    // compared, so its wording can change.
    for (const std::vector<std::string>& usage : {std::vector<std::string>{},
                                                  {script, script},
                                                  {"--replay", "--site", "https://x.org/", script},
                                                  {"--frobnicate", script}}) {
        const auto run = testing_support::Run(link_tool, usage);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.starts_with("usage: mode13 link")) << run.err;
    }
}

}  // namespace
