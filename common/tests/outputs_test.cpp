// What a run writes, under faults: every failed write is reported and leaves nothing
// partial under its final name, signals finish the outputs, output places are checked
// before anything runs and a start that fails leaves them as they were, input is
// bounded, and the standard streams say what a user needs to know.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/host/files/png_writer.h"
#include "common/pc/pc.h"
#include "common/tests/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string plasma = MODE13_BINARY_DIR "/plasma/plasma";
const std::string noughts = MODE13_BINARY_DIR "/noughts/noughts";
const std::string fire = MODE13_BINARY_DIR "/fire/fire";
const std::string spin = MODE13_BINARY_DIR "/spin/spin";
const std::string pictures = MODE13_SOURCE_DIR "/noughts/pictures";

bool IsCharacterDevice(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 && S_ISCHR(s.st_mode);
}

TEST(FailedWrites, AFullDeviceIsReportedAndStaysADevice) {
    const std::string folder = testing_support::ScratchFolder("writes_full_device");
    struct Case {
        const char* option;
        const char* link;
    };
    for (const Case& c : {Case{"--screenshot", "shot.png"}, Case{"--record", "run.gif"},
                          Case{"--record-input", "run.replay"}}) {
        SCOPED_TRACE(c.option);
        const std::string link = folder + "/" + c.link;
        fs::remove(link);
        fs::create_symlink("/dev/full", link);
        const auto run =
            testing_support::Run(plasma, {"--headless", "--frames", "30", c.option, link});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("cannot write " + link + ": No space left on device"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(IsCharacterDevice("/dev/full")) << "the device was replaced";
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

// A folder of this size takes a few pictures and then no more.
TEST(FailedWrites, AFileSystemThatFillsLeavesNoPartialFile) {
    const std::string folder = testing_support::ScratchFolder("writes_small_disk");
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=200k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{folder};
    const auto run = testing_support::Run(
        plasma, {"--headless", "--frames", "200", "--dump-frames", folder + "/frames"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    int complete = 0;
    for (const auto& entry : fs::directory_iterator(folder + "/frames")) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(".")) << "a temporary file was left: " << name;
        EXPECT_GT(fs::file_size(entry.path()), 0u) << name;
        EXPECT_TRUE(host::ReadPng(entry.path().string()).has_value()) << name << " is not whole";
        ++complete;
    }
    EXPECT_GT(complete, 0);
}

TEST(Signals, FinishTheOutputsAndEndWith128PlusTheSignal) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string folder =
            testing_support::ScratchFolder("signal_" + std::to_string(signal));
        const pid_t child = fork();
        if (child == 0) {
            const std::string gif = folder + "/run.gif", frames = folder + "/frames";
            const std::string err = folder + "/err";
            freopen(err.c_str(), "w", stderr);
            execl(plasma.c_str(), plasma.c_str(), "--headless", "--record", gif.c_str(),
                  "--dump-frames", frames.c_str(), "--screenshot", (folder + "/shot.png").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Once the run is well under way.
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        auto dumped = [&] {
            std::error_code ec;
            return std::distance(fs::directory_iterator(folder + "/frames", ec),
                                 fs::directory_iterator());
        };
        while (dumped() < 20 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(20ms);
        ASSERT_EQ(::kill(child, signal), 0);
        int wstatus = 0;
        ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
        ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(wstatus), 128 + signal) << testing_support::ReadFile(folder + "/err");
        int error = 0;
        GifFileType* gif = DGifOpenFileName((folder + "/run.gif").c_str(), &error);
        ASSERT_NE(gif, nullptr);
        EXPECT_EQ(DGifSlurp(gif), GIF_OK) << "the recording is not whole";
        EXPECT_GE(gif->ImageCount, 10);
        DGifCloseFile(gif, &error);
        int dumps = 0;
        for (const auto& entry : fs::directory_iterator(folder + "/frames")) {
            EXPECT_TRUE(host::ReadPng(entry.path().string()).has_value())
                << entry.path() << " is not whole";
            ++dumps;
        }
        EXPECT_GE(dumps, 20);
        EXPECT_TRUE(host::ReadPng(folder + "/shot.png").has_value());
    }
}

// spin writes its text to a standard output whose reader has gone (`spin | head -c 0`):
// the run still ends by itself, its recording whole, with the status a shell shows for
// a pipe that broke.
TEST(Signals, AStandardOutputWhoseReaderHasGoneLeavesTheOutputsWhole) {
    const std::string folder = testing_support::ScratchFolder("signal_broken_pipe");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const pid_t child = fork();
    if (child == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        freopen((folder + "/err").c_str(), "w", stderr);
        const std::string gif = folder + "/run.gif";
        execl(spin.c_str(), spin.c_str(), "--headless", "--frames", "300", "--record", gif.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(ends[1]);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGPIPE) << testing_support::ReadFile(folder + "/err");
    int error = 0;
    GifFileType* gif = DGifOpenFileName((folder + "/run.gif").c_str(), &error);
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(DGifSlurp(gif), GIF_OK) << "the recording is not whole";
    DGifCloseFile(gif, &error);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with("."))
            << "a temporary file was left: " << entry.path();
}

// A signal that was ignored when the run started (nohup, a shell's background job and
// its SIGINT) stays ignored; the others still end the run.
TEST(Signals, IgnoredAtTheStartStayIgnored) {
    struct Case {
        int ignored, then;
    };
    for (const Case& c : {Case{SIGHUP, SIGTERM}, Case{SIGINT, SIGTERM}, Case{SIGTERM, SIGINT}}) {
        SCOPED_TRACE(c.ignored);
        const std::string folder =
            testing_support::ScratchFolder("signal_ignored_" + std::to_string(c.ignored));
        const std::string frames = folder + "/frames";
        const pid_t child = fork();
        if (child == 0) {
            ::signal(c.ignored, SIG_IGN);
            freopen((folder + "/err").c_str(), "w", stderr);
            execl(plasma.c_str(), plasma.c_str(), "--headless", "--dump-frames", frames.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        auto dumped = [&] {
            std::error_code ec;
            return std::distance(fs::directory_iterator(frames, ec), fs::directory_iterator());
        };
        // Until the run has gone on a while: before the signal, and after it.
        int wstatus = 0;
        auto goes_on_to = [&](long dumps) {
            const auto give_up = std::chrono::steady_clock::now() + 20s;
            while (dumped() < dumps && std::chrono::steady_clock::now() < give_up) {
                if (::waitpid(child, &wstatus, WNOHANG) == child) return false;
                std::this_thread::sleep_for(5ms);
            }
            return dumped() >= dumps;
        };
        ASSERT_TRUE(goes_on_to(10));
        ASSERT_EQ(::kill(child, c.ignored), 0);
        const bool went_on = goes_on_to(dumped() + 10);
        EXPECT_TRUE(went_on) << "ended by the ignored signal, status " << WEXITSTATUS(wstatus)
                             << "\n"
                             << testing_support::ReadFile(folder + "/err");
        if (went_on) {
            ASSERT_EQ(::kill(child, c.then), 0);
            ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
        }
        ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by a signal itself";
        EXPECT_EQ(WEXITSTATUS(wstatus), 128 + c.then);
    }
}

TEST(OutputPlaces, AreCheckedBeforeTheProgramRuns) {
    const std::string folder = testing_support::ScratchFolder("output_places");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--screenshot", "/no/such/folder/shot.png"},
         "--screenshot: the folder /no/such/folder does not exist"},
        {{"--record", "/no/such/folder/run.gif"},
         "--record: the folder /no/such/folder does not exist"},
        {{"--record-input", "/no/such/folder/run.replay"},
         "--record-input: the folder /no/such/folder does not exist"},
        {{"--dump-frames", folder + "/missing/frames"},
         "--dump-frames: the folder " + folder + "/missing does not exist"},
        {{"--screenshot", folder}, "--screenshot: " + folder + " is a folder"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless", "--frames", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = testing_support::Run(plasma, args);
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_EQ(run.err, "plasma: " + c.says + "\n");
    }
    EXPECT_FALSE(fs::exists(folder + "/missing")) << "--dump-frames made the missing parents";
}

// The names in `folder`, in order.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// A start that fails, whatever fails, leaves every output named on the command line as
// it was, byte for byte, and makes nothing beside them: no recording, no screenshot, no
// recorded run, no dump folder.
TEST(FailedStarts, LeaveEveryOutputAsItWas) {
    const std::vector<std::string> outputs = {"--record",      "run.gif",        "--screenshot",
                                              "shot.png",      "--record-input", "run.replay",
                                              "--dump-frames", "frames"};
    struct Case {
        const char* what;
        std::vector<std::string> args;  // beside the outputs
        int status;
        // What the case puts in the folder first, beside the earlier outputs.
        std::vector<std::pair<std::string, std::string>> files;
        bool alone = false;       // plasma copied into the folder without its modules
        bool no_display = false;  // a window run without a display
    };
    const Case cases[] = {
        {"a bad script", {"--headless", "--input", "bad.txt"}, 2, {{"bad.txt", "@1 frobnicate\n"}}},
        {"a refused combination",
         {"--headless", "--record-preset", "chat", "--record-size", "640x400"},
         2,
         {}},
        {"a setting the script contradicts",
         {"--headless", "--time", "11:00:00", "--input", "set.txt"},
         2,
         {{"set.txt", "set time 10:00:00.00\n@5 quit\n"}}},
        {"two outputs with one name",
         {"--headless", "--frames", "5", "--screenshot=run.gif"},
         2,
         {}},
        {"a screenshot named like a dump",
         {"--headless", "--frames", "5", "--screenshot=frames/000003.png"},
         2,
         {}},
        {"a recorded run in a missing folder",
         {"--headless", "--frames", "5", "--record-input=missing/run.replay"},
         2,
         {}},
        {"a dump in a missing folder",
         {"--headless", "--frames", "5", "--dump-frames=missing/frames"},
         2,
         {}},
        {"a video recorder that cannot be loaded",
         {"--headless", "--frames", "5", "--record=run.mp4"},
         2,
         {},
         true},
        {"no display", {"--frames", "5"}, 1, {}, false, true},
    };
    const std::vector<std::pair<std::string, std::string>> earlier = {
        {"run.gif", "an earlier recording"},
        {"run.mp4", "an earlier video"},
        {"shot.png", "an earlier screenshot"},
        {"run.replay", "an earlier recorded run"}};
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.what);
        const std::string folder =
            testing_support::ScratchFolder("failed_start_" + std::to_string(n));
        for (const auto& [name, text] : earlier)
            testing_support::WriteFile(folder + "/" + name, text);
        for (const auto& [name, text] : c.files)
            testing_support::WriteFile(folder + "/" + name, text);
        std::string binary = plasma;
        if (c.alone) {
            binary = folder + "/plasma";
            fs::copy_file(plasma, binary);
        }
        const std::vector<std::string> before = Names(folder);
        std::vector<std::string> args = {"-C", folder};
        if (c.no_display) args.insert(args.end(), {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
        args.push_back(binary);
        // An option given twice is refused before anything else; the case's own wins.
        for (std::size_t i = 0; i < outputs.size(); i += 2) {
            const bool overridden = std::ranges::any_of(
                c.args, [&](const std::string& a) { return a.starts_with(outputs[i] + "="); });
            if (!overridden) args.insert(args.end(), {outputs[i], outputs[i + 1]});
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = testing_support::Run("/usr/bin/env", args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(Names(folder), before) << run.err;
        for (const auto& [name, text] : earlier)
            EXPECT_EQ(testing_support::ReadFile(folder + "/" + name), text) << name;
    }
}

// A signal while the script is still being read (from a pipe that has not ended) ends
// the run at once with the signal's status, and with nothing written.
TEST(FailedStarts, ASignalWhileTheScriptIsReadEndsTheRun) {
    const std::string folder = testing_support::ScratchFolder("failed_start_signal");
    testing_support::WriteFile(folder + "/run.gif", "an earlier recording");
    const std::string pipe = folder + "/script";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const pid_t child = fork();
    if (child == 0) {
        freopen((folder + "/err").c_str(), "w", stderr);
        execl(plasma.c_str(), plasma.c_str(), "--headless", "--input", pipe.c_str(), "--record",
              (folder + "/run.gif").c_str(), "--dump-frames", (folder + "/frames").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once the program holds the pipe open for reading, it waits in its read.
    int writer = -1;
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (writer < 0 && std::chrono::steady_clock::now() < give_up) {
        writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(writer, 0) << "the program never opened the script";
    ASSERT_EQ(::write(writer, "@5 key tap A\n", 13), 13);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(::kill(child, SIGINT), 0);
    int wstatus = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &wstatus, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    ::close(writer);
    if (ended == 0) ::waitpid(child, &wstatus, 0);
    ASSERT_EQ(ended, child) << "the signal did not end the read";
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 130) << testing_support::ReadFile(folder + "/err");
    EXPECT_EQ(testing_support::ReadFile(folder + "/err"), "");
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"err", "run.gif", "script"}));
    EXPECT_EQ(testing_support::ReadFile(folder + "/run.gif"), "an earlier recording");
}

// Two outputs that name one file, as the file system sees it, are refused before the
// run: one would silently replace the other. So is a file among the dump's pictures or
// at its folder. Different files, or a device that takes any number of writers, run.
TEST(OutputPlaces, TwoOutputsMayNotBeOneFile) {
    const std::string folder = testing_support::ScratchFolder("output_places_apart");
    testing_support::WriteFile(folder + "/x.gif", "an earlier recording");
    fs::create_symlink("x.gif", folder + "/link.gif");
    fs::create_symlink("new.replay", folder + "/dangling.replay");
    fs::create_symlink(".", folder + "/alias");
    fs::create_directory(folder + "/sub");
    struct Case {
        std::vector<std::string> args;
        std::string says;  // empty: the run goes ahead
    };
    const std::string one = " name one file: ";
    const Case cases[] = {
        {{"--record", "x.gif", "--screenshot", "x.gif"}, "--record and --screenshot" + one},
        {{"--record", "./x.gif", "--screenshot", "x.gif"}, "--record and --screenshot" + one},
        {{"--record", "sub/../x.gif", "--record-input", "x.gif"},
         "--record and --record-input" + one},
        {{"--record", "link.gif", "--screenshot", "x.gif"}, "--record and --screenshot" + one},
        {{"--record", "alias/x.gif", "--screenshot", folder + "/x.gif"},
         "--record and --screenshot" + one},
        {{"--screenshot", "dangling.replay", "--record-input", "new.replay"},
         "--screenshot and --record-input" + one},
        {{"--dump-frames", "frames", "--screenshot", "frames/000001.png"},
         "--screenshot frames/000001.png is the name of a picture that --dump-frames writes"},
        {{"--dump-frames", "alias/frames", "--record-input", "frames/1234567.png"},
         "--record-input frames/1234567.png is the name of a picture that --dump-frames writes"},
        {{"--dump-frames", "frames", "--screenshot", "frames"},
         "--screenshot frames is the folder of --dump-frames"},
        {{"--record", "y.gif", "--screenshot", "sub/y.gif"}, ""},
        {{"--dump-frames", "frames", "--screenshot", "frames/0000001.png"}, ""},
        {{"--dump-frames", "frames", "--screenshot", "frames/000000.png"}, ""},
        {{"--record", "/dev/null.gif", "--screenshot", "/dev/null"}, ""},
        {{"--screenshot", "/dev/null", "--record-input", "/dev/null"}, ""},
    };
    for (const Case& c : cases) {
        const std::string line = ::testing::PrintToString(c.args);
        std::vector<std::string> args = {"-C", folder, plasma, "--headless", "--frames", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = testing_support::Run("/usr/bin/env", args);
        if (c.says.empty()) {
            EXPECT_EQ(run.status, 0) << line << ": " << run.err;
        } else {
            EXPECT_EQ(run.status, 2) << line;
            EXPECT_TRUE(run.err.starts_with("plasma: " + c.says)) << line << ": " << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        EXPECT_TRUE(testing_support::ReadFile(folder + "/x.gif") == "an earlier recording") << line;
        fs::remove_all(folder + "/frames");
    }
}

TEST(OutputPlaces, FilesGetTheUsualPermissions) {
    const std::string folder = testing_support::ScratchFolder("output_permissions");
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const auto run = testing_support::Run(
        plasma, {"--headless", "--frames", "10", "--record", folder + "/run.gif", "--screenshot",
                 folder + "/shot.png", "--record-input", folder + "/run.replay", "--dump-frames",
                 folder + "/frames"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& file : {folder + "/run.gif", folder + "/shot.png",
                                    folder + "/run.replay", folder + "/frames/000001.png"}) {
        struct stat s {};
        ASSERT_EQ(::stat(file.c_str(), &s), 0) << file;
        EXPECT_EQ(s.st_mode & 0777, 0666u & ~mask) << file;
    }
}

TEST(BoundedInput, AScriptThatIsNoneIsRefusedAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    const auto run = testing_support::Run(plasma, {"--headless", "--input", "/dev/zero"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "plasma: /dev/zero:1: a line may be at most 4096 bytes\n");
    // Refused on its first line, not after reading on: a device without end would hang.
    EXPECT_LT(took, 30s);
    const std::string folder = testing_support::ScratchFolder("bounded_input");
    const std::string long_line =
        testing_support::WriteFile(folder + "/long.txt", "@1 quit\n# " + std::string(5000, 'x'));
    const auto refused = testing_support::Run(plasma, {"--headless", "--input", long_line});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "plasma: " + long_line + ":2: a line may be at most 4096 bytes\n");
}

// The peak resident memory of a headless fire that holds `script`, in bytes, as its
// /proc/PID/status says while it runs on after reading it (a count taken at its end
// would hold this test's own memory, which a forked child starts with).
long PeakMemoryOnce(const std::string& script) {
    const pid_t child = fork();
    if (child == 0) {
        freopen("/dev/null", "w", stderr);
        // Under AddressSanitizer, memory freed is not kept back from the count.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan != nullptr ? asan : "") +
                                    ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        execl(fire.c_str(), fire.c_str(), "--headless", "--frames", "2100", "--input",
              script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    long peak_kib = 0;
    int wstatus = 0;
    const std::string status = "/proc/" + std::to_string(child) + "/status";
    while (::waitpid(child, &wstatus, WNOHANG) == 0) {
        const std::string text = testing_support::ReadFile(status);
        // Only the program's own, once it has replaced the fork of this test.
        const auto at = text.find("\nVmHWM:");
        if (text.find("Name:\tfire\n") != std::string::npos && at != std::string::npos)
            peak_kib = std::max(peak_kib, std::stol(text.substr(at + 8)));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    return peak_kib * 1024;
}

// A short run on a loaded machine can end between two looks at it: it is run again.
long PeakMemoryHolding(const std::string& script) {
    long peak = 0;
    for (int attempt = 0; attempt < 10 && peak == 0; ++attempt) peak = PeakMemoryOnce(script);
    return peak;
}

// A long script is held compactly: a run holding 8 MiB of key taps takes no more than
// eight times that beside a run of a script of one line. (The README gives the figure
// for a 64 MiB script, measured on a build without the sanitizers.)
TEST(BoundedInput, AScriptIsHeldInFewTimesItsSize) {
    const std::string folder = testing_support::ScratchFolder("bounded_input_memory");
    std::string taps;
    for (int n = 1; taps.size() < (8u << 20); ++n)
        taps += "@" + std::to_string(n) + " key tap " +
                std::string(1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 26]) + "\n";
    const std::string big = testing_support::WriteFile(folder + "/taps.txt", taps);
    const std::string small = testing_support::WriteFile(folder + "/tap.txt", "@1 key tap A\n");
    const long baseline = PeakMemoryHolding(small);
    ASSERT_GT(baseline, 0);
    const long held = PeakMemoryHolding(big) - baseline;
    EXPECT_LE(held, 8L * static_cast<long>(taps.size()))
        << held / 1024 << " KiB for a script of " << taps.size() / 1024 << " KiB";
    EXPECT_GT(held, static_cast<long>(taps.size())) << "the script was not read";
}

// Events whose times go back and forth still reach the PC in time order, each time's
// events in the order of the file.
TEST(BoundedInput, EventsComeInTimeOrderAndFileOrderWithinATime) {
    pc::Pc machine;
    constexpr int events = 20000;
    for (int i = 0; i < events; ++i) {
        const pc::Micros t = (i % 2 == 0) ? 1000 + static_cast<pc::Micros>(i) : 500'000;
        machine.Post({.time_us = t, .kind = pc::InputKind::MouseMove, .x = i, .y = 0});
    }
    struct Order : pc::HostLink {
        std::vector<std::pair<pc::Micros, int>> seen;
        void InputApplied(const pc::InputEvent& e) override { seen.emplace_back(e.time_us, e.x); }
    } order;
    machine.Attach(&order);
    machine.WaitUntil(600'000);
    machine.Attach(nullptr);
    ASSERT_EQ(order.seen.size(), static_cast<std::size_t>(events));
    for (std::size_t k = 1; k < order.seen.size(); ++k) {
        ASSERT_LE(order.seen[k - 1].first, order.seen[k].first) << k;
        if (order.seen[k - 1].first == order.seen[k].first) {
            ASSERT_LT(order.seen[k - 1].second, order.seen[k].second) << k;
        }
    }
}

TEST(StandardStreams, SayWhatAUserNeedsToKnow) {
    const auto heap =
        testing_support::Run(plasma, {"--headless", "--heap", "100", "--frames", "5"});
    EXPECT_EQ(heap.status, 203);
    EXPECT_TRUE(heap.out.empty());
    EXPECT_EQ(heap.err, "plasma: run-time error 203: out of heap memory\n");
    const std::string folder = testing_support::ScratchFolder("streams");
    const std::string key = testing_support::WriteFile(folder + "/key.txt", "@5 key tap Space\n");
    const auto endless = testing_support::Run(plasma, {"--headless", "--input", key});
    EXPECT_EQ(endless.status, 0);
    EXPECT_EQ(endless.err,
              "plasma: runs until the program ends (--frames N or a script's quit ends it "
              "sooner)\n");
    const auto bounded = testing_support::Run(plasma, {"--headless", "--frames", "5"});
    EXPECT_EQ(bounded.err, "stopped after refresh 5\n");
}

// Names and words from outside (the command line, a script, a recording, file and
// folder names) reach standard error with every control character shown as \xNN: an
// escape sequence in them sets no title and moves no cursor.
TEST(StandardStreams, OutsideTextReachesTheTerminalPrintable) {
    const std::string folder = testing_support::ScratchFolder("streams_printable");
    const std::string escape = "\x1b]0;owned\x07";
    const std::string shown = "\\x1b]0;owned\\x07";
    const std::string bad_word =
        testing_support::WriteFile(folder + "/word.txt", "@1 key tap " + escape + "\n");
    const std::string named_badly =
        testing_support::WriteFile(folder + "/file" + escape + ".txt", "@1 frobnicate\n");
    const std::string other_program = testing_support::WriteFile(
        folder + "/program.replay", "program " + escape + "\n@70 check 0123456789abcdef\n");
    // A recording whose checks fail at once, made by a version named with an escape.
    const std::string recorded_by = testing_support::WriteFile(
        folder + "/by.replay", "program plasma\nrecorded-by " + escape +
                                   "\nset time 12:00:00.00\n@70 check 0123456789abcdef\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string says;  // a part of what standard error says
    };
    const Case cases[] = {
        {"an unknown option", {"--" + escape}, 2, "'--" + shown + "' is not an option"},
        {"a script's word", {"--input", bad_word}, 2, "'" + shown + "' is not a key name"},
        {"a script's file name", {"--input", named_badly}, 2, "file" + shown + ".txt:1: "},
        {"a recording's program", {"--input", other_program}, 2, "is a run of " + shown},
        {"a recording's maker", {"--input", recorded_by}, 3, "(recorded by " + shown},
        {"a folder's name",
         {"--screenshot", folder + "/no" + escape + "/shot.png"},
         2,
         "the folder " + folder + "/no" + shown + " does not exist"},
        {"a recording's name",
         {"--record", folder + "/run" + escape + ".gif"},
         0,
         "plasma: recorded " + folder + "/run" + shown + ".gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--headless", "--frames", "80"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = testing_support::Run(plasma, args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        for (char ch : run.err) {
            const auto byte = static_cast<unsigned char>(ch);
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << run.err;
        }
    }
}

// The farewell banner on a terminal reads as on the DOS screen: broken at 80 columns.
TEST(StandardStreams, TextOnATerminalIsLaidOutInEightyColumns) {
    const std::string folder = testing_support::ScratchFolder("terminal");
    const std::string script =
        testing_support::WriteFile(folder + "/esc.txt", "@60 key down Esc\n@61 key up Esc\n");
    int terminal = -1;
    // A raw terminal passes the bytes as the program wrote them.
    struct termios raw {};
    cfmakeraw(&raw);
    const pid_t child = forkpty(&terminal, nullptr, &raw, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(noughts.c_str(), noughts.c_str(), "--headless", "--dir", pictures.c_str(),
              "--disk-speed", "instant", "--input", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    ::close(terminal);
    const auto redirected = testing_support::Run(
        noughts, {"--headless", "--dir", pictures, "--disk-speed", "instant", "--input", script});
    ASSERT_EQ(redirected.out.size(), 617u) << "the banner, as the program wrote it";
    // The terminal saw the banner with a line break after every 80 characters.
    std::string expected;
    const std::string banner = redirected.out.substr(0, 615);
    for (std::size_t at = 0; at < banner.size(); at += 80) {
        expected += banner.substr(at, 80);
        if (at + 80 <= banner.size()) expected += "\r\n";
    }
    expected += "\r\n";
    EXPECT_NE(seen.find(expected), std::string::npos) << seen;
}

}  // namespace
