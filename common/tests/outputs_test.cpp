// What a run writes, under faults: every failed write is reported and leaves nothing
// partial under its final name, signals finish the outputs, output places are checked
// before anything runs, input is bounded, and the standard streams say what a user
// needs to know.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
