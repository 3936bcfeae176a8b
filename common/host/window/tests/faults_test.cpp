// The window under faults. At the start: a signal while the window opens, a window
// that cannot open; either way the outputs named on the command line are left as they
// were, with nothing made beside them. During the run: a current folder that
// cannot be read, where the hotkeys that name a file there say why they cannot.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/host/window/tests/x_session.h"
#include "common/tests/run_program.h"

namespace window_testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string plasma_binary = MODE13_BINARY_DIR "/plasma/plasma";

// An X display that takes connections and never answers them, so that a program
// opening a window on it stays inside the opening for as long as the test wants.
class SilentDisplay {
public:
    SilentDisplay() {
        for (int number = 7000; number < 7100 && listening_ < 0; ++number) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The abstract socket that X clients on Linux try first for display :N.
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const auto length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                ::listen(fd, 4) == 0) {
                listening_ = fd;
                display_ = ":" + std::to_string(number);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentDisplay() {
        Hang();
        if (listening_ >= 0) ::close(listening_);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    const std::string& Display() const { return display_; }
    // Whether a client connected within `timeout`.
    bool Accept(std::chrono::milliseconds timeout) {
        pollfd p{listening_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
        client_ = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0;
    }
    // Drops the client, whose wait for the server's answer then fails.
    void Hang() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }

private:
    int listening_ = -1;
    int client_ = -1;
    std::string display_;
};

// The names in `folder` that are not the test's own (the child's output files).
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("out.") && !name.starts_with("err.")) names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
}

bool Exists(const std::string& folder, std::string_view prefix) {
    for (const std::string& name : Names(folder))
        if (name.starts_with(prefix)) return true;
    return false;
}

// The recordings that were there before the run.
void PutEarlierRecordings(const std::string& folder) {
    testing_support::WriteFile(folder + "/run.gif", "an earlier recording");
    testing_support::WriteFile(folder + "/shot.png", "an earlier screenshot");
}

void ExpectEarlierRecordingsOnly(const std::string& folder) {
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"run.gif", "shot.png"}));
    EXPECT_EQ(testing_support::ReadFile(folder + "/run.gif"), "an earlier recording");
    EXPECT_EQ(testing_support::ReadFile(folder + "/shot.png"), "an earlier screenshot");
}

const std::vector<std::string> outputs = {"--record", "run.gif", "--screenshot", "shot.png"};

// Each of the three signals, while the window is opening (before which no output is
// made).
TEST(WindowFaults, ASignalWhileTheWindowOpensEndsTheRunWithNothingWritten) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        SilentDisplay display;
        ASSERT_FALSE(display.Display().empty()) << "no free display number";
        const std::string folder =
            testing_support::ScratchFolder("window_start_signal_" + std::to_string(signal));
        PutEarlierRecordings(folder);
        std::vector<std::string> argv = {plasma_binary};
        argv.insert(argv.end(), outputs.begin(), outputs.end());
        std::vector<std::string> env = ProgramEnvironment(display.Display());
        env.insert(env.end(), {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        Child program(argv, env, folder);
        ASSERT_TRUE(display.Accept(30s)) << "the window never asked for the display\n"
                                         << program.Err();
        EXPECT_FALSE(Exists(folder, ".run.gif")) << "the recording was opened before the window";
        program.Signal(signal);
        display.Hang();
        const auto status = program.WaitExit(30s);
        ASSERT_TRUE(status.has_value()) << program.Err();
        EXPECT_EQ(*status, 128 + signal) << "ended by the signal itself?\n" << program.Err();
        ExpectEarlierRecordingsOnly(folder);
    }
}

TEST(WindowFaults, AWindowThatCannotOpenLeavesTheOutputsAsTheyWere) {
    const std::string folder = testing_support::ScratchFolder("window_start_no_display");
    PutEarlierRecordings(folder);
    testing_support::WriteFile(folder + "/run.mp4", "an earlier video");
    for (const char* record : {"run.gif", "run.mp4"}) {
        SCOPED_TRACE(record);
        Child program({plasma_binary, "--record", record, "--screenshot", "shot.png"},
                      {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, folder);
        const auto status = program.WaitExit(30s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1) << program.Err();
        EXPECT_NE(program.Err().find("no display"), std::string::npos) << program.Err();
    }
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"run.gif", "run.mp4", "shot.png"}));
    EXPECT_EQ(testing_support::ReadFile(folder + "/run.gif"), "an earlier recording");
    EXPECT_EQ(testing_support::ReadFile(folder + "/run.mp4"), "an earlier video");
}

// Ctrl+F5, Ctrl+F7 and Ctrl+F8 each look for a free name in the current folder.
TEST(WindowFaults, HotkeysInAFolderThatCannotBeReadSayWhyAndTheRunGoesOn) {
    XServer x(1280, 1024);
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    const std::string folder = testing_support::ScratchFolder("window_unreadable_folder");
    const std::string tools = testing_support::ScratchFolder("window_unreadable_folder_tools");
    std::vector<std::string> argv = {plasma_binary, "--scale", "1"};
    // Root reads any folder; without its capabilities it is held to the folder's mode.
    if (::geteuid() == 0) argv.insert(argv.begin(), {"setpriv", "--bounding-set=-all", "--"});
    Child program(argv, ProgramEnvironment(x), folder);
    ASSERT_TRUE(RunTool(
        x, {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^plasma( |$)"}, tools))
        << program.Err();
    struct Readable {
        std::string folder;
        ~Readable() { fs::permissions(folder, fs::perms::owner_all); }
    } readable{folder};
    fs::permissions(folder, fs::perms::none);

    const std::string why = "cannot look for a free name in the folder " +
                            fs::canonical(folder).string() + ": Permission denied";
    const std::pair<const char*, std::string> keys[] = {
        {"ctrl+F5", "plasma: no screenshot: " + why},
        {"ctrl+F7", "plasma: no recording: " + why},
        {"ctrl+F8", "plasma: the run is not saved: " + why},
    };
    for (const auto& [key, says] : keys) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(RunTool(x, {"xdotool", "key", key}, tools));
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        while (program.Err().find(says + "\n") == std::string::npos &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(20ms);
        EXPECT_NE(program.Err().find(says + "\n"), std::string::npos) << program.Err();
        EXPECT_TRUE(program.Running());
    }
    // plasma ends on any key: the run went on.
    ASSERT_TRUE(RunTool(x, {"xdotool", "key", "Escape"}, tools));
    const auto status = program.WaitExit(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << program.Err();
}

}  // namespace
}  // namespace window_testing
