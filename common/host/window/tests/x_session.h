// Test support for the window: a private X server, child processes on it, and
// screenshots of its screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace window_testing {

// A child process with its output in files, ended (SIGKILL) if still running when
// the object goes; a child whose PC reported something it does not model fails the test.
class Child {
public:
    // `env` entries ("NAME=value") are added to the test's environment, and a bare
    // "NAME" removes that variable.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& folder);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The exit status (-1 after a signal) once it has ended within `timeout`.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    bool Running();
    void Signal(int signal) const;
    std::string Out() const;
    std::string Err() const;
    pid_t Pid() const { return pid_; }
    // Host CPU seconds (user + system) of the ended child.
    double CpuSeconds() const { return cpu_seconds_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    double cpu_seconds_ = 0;
    std::string out_path_, err_path_;
};

// Xvfb on a display number it picks itself, with one screen of this size.
class XServer {
public:
    XServer(int width, int height);
    ~XServer();
    const std::string& Display() const { return display_; }
    bool Ok() const { return !display_.empty(); }
    pid_t Pid() const { return pid_; }
    // "DISPLAY=:n" for a child's environment.
    std::string DisplayEnv() const { return "DISPLAY=" + display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The environment for a program of this project on the server: its display, and the
// sanitizers' options with the suppressions for what the display libraries keep.
std::vector<std::string> ProgramEnvironment(const XServer& x);
std::vector<std::string> ProgramEnvironment(const std::string& display);

// Runs a tool on the server to its end; its standard output, or nothing on failure.
std::optional<std::string> RunTool(const XServer& x, const std::vector<std::string>& argv,
                                   const std::string& folder);

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB per pixel, row-major
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// The whole screen, taken with xwd and read from its dump format.
std::optional<Screenshot> TakeScreenshot(const XServer& x, const std::string& folder);

// The smallest rectangle holding every pixel that is not black.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};
Box LitArea(const Screenshot& shot);

// Sends the window manager's "close" request to a window, as a title bar's close
// button does.
bool RequestClose(const XServer& x, unsigned long window);

// Whether some client holds the pointer grabbed (a window that captured the mouse):
// then another client's grab fails.
std::optional<bool> PointerGrabbed(const XServer& x);

// Whether the cursor the server shows where the pointer is has no visible pixel (a
// window hid it).
std::optional<bool> CursorHidden(const XServer& x);

}  // namespace window_testing
