// Test support for the window.
#include "common/host/window/tests/x_session.h"

// GoogleTest before Xlib, whose None and Bool macros it would trip on.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/tests/run_program.h"

// Gives the tests a private X server, programs running on it, and ways to see what those programs
// did to the screen. Child and XServer both fork, and their objects own the processes: a
// destructor ends and reaps what is still running. Running, RunTool and Child's destructor learn
// of an exit through WaitExit, which reaps the process once and keeps the result. Screenshots come
// from RunTool, while the close request and the pointer and cursor questions each open a short
// connection of their own to the display that XServer learned.
extern char** environ;

namespace window_testing {

namespace {

// Each change first drops the variable's old entry: "DISPLAY=:5" removes "DISPLAY=:0" and is then
// appended, while a bare "DISPLAY" is only removed. Of two changes to one name the later wins.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        // The "=" belongs to the comparison, so that changing "PATH" leaves a variable such as
        // "PATH_X" alone.
        std::erase_if(env, [&](const std::string& e) {
            return e.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    return env;
}

// The pointers lead into the strings themselves, so these must outlive the result and stay
// unchanged. The null at the end is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

// The object's address in the file names keeps children that live at the same time apart, even in
// one folder.
Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& folder)
    : out_path_(folder + "/out." + std::to_string(reinterpret_cast<std::uintptr_t>(this))),
      err_path_(folder + "/err." + std::to_string(reinterpret_cast<std::uintptr_t>(this))) {
    std::vector<std::string> args = argv;
    // All strings and pointer lists are built before the fork, because the child of a process with
    // several threads must not rely on the allocator.
    std::vector<std::string> environment = Environment(env);
    std::vector<char*> arg_pointers = Pointers(args);
    std::vector<char*> env_pointers = Pointers(environment);
    pid_ = fork();
    if (pid_ == 0) {
        // A test that is stopped takes its programs with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Entered only after the output files are open: a relative folder in their paths still has
        // to be resolved from the test's own directory.
        if (chdir(folder.c_str()) != 0) _exit(126);
        // A bare program name is looked up in the test's own PATH, not in the one passed in `env`.
        // Returning at all means failure, and _exit then leaves without flushing the stdio buffers
        // copied from the test.
        execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        _exit(127);
    }
}

Child::~Child() {
    // Waiting after the kill reaps the process, and the error text below is then read when nothing
    // more is being written to it.
    if (Running()) {
        Signal(SIGKILL);
        WaitExit(std::chrono::seconds(10));
    }
    EXPECT_EQ(Err().find(" is not modelled"), std::string::npos) << Err();
}

// Asks at least once, even with a timeout of zero, then every 5 ms. After the process has been
// reaped, later calls return the kept status without asking the system again.
std::optional<int> Child::WaitExit(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_ && pid_ > 0) {
        int wstatus = 0;
        rusage usage{};
        // wait4 also delivers the CPU time used, which can be had only at the moment of reaping.
        // It returns 0 while the child still runs.
        const pid_t done = wait4(pid_, &wstatus, WNOHANG, &usage);
        if (done == pid_) {
            status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
            cpu_seconds_ =
                static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

// Not a pure query: the zero timeout makes one attempt to reap, which may set the status and the
// CPU time.
bool Child::Running() {
    return pid_ > 0 && !WaitExit(std::chrono::milliseconds(0));
}

void Child::Signal(int signal) const {
    // Once reaped, the process number may belong to another process. A pid of -1 after a failed
    // fork must not get here either, as kill would take it to mean every process.
    if (pid_ > 0 && !status_) kill(pid_, signal);
}

std::string Child::Out() const {
    return testing_support::ReadFile(out_path_);
}
std::string Child::Err() const {
    return testing_support::ReadFile(err_path_);
}

XServer::XServer(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The server inherits the pipe's write end across exec and is told its number as an argument.
    const std::string displayfd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
        // SIGTERM, unlike SIGKILL, lets the server remove its socket and lock file.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // Without -noreset the server would reset itself whenever its last client left, as happens
        // between one tool and the next.
        execlp("Xvfb", "Xvfb", "-displayfd", displayfd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, a server that dies early ends the pipe, and the read below
    // returns 0 instead of waiting out the timeout.
    close(fds[1]);
    // Xvfb writes the number of the display it took once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 10 seconds apply to each byte, not to the whole number. "99" and a newline give ":99";
    // with nothing read, the display stays empty and Ok is false.
    while (poll(&p, 1, 10000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

XServer::~XServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
}

std::vector<std::string> ProgramEnvironment(const XServer& x) {
    return ProgramEnvironment(x.Display());
}

std::vector<std::string> ProgramEnvironment(const std::string& display) {
    // Options the tester has set are kept and extended, whereas LSAN_OPTIONS is replaced as a
    // whole.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Full stacks let the suppressions find the display libraries' allocations.
    return {"DISPLAY=" + display,
            "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":fast_unwind_on_malloc=0",
            "LSAN_OPTIONS=suppressions=" MODE13_SOURCE_DIR
            "/common/host/window/tests/lsan_suppressions.txt"};
}

std::optional<std::string> RunTool(const XServer& x, const std::vector<std::string>& argv,
                                   const std::string& folder) {
    Child tool(argv, {x.DisplayEnv()}, folder);
    // A tool still running after 20 seconds counts as failed, and its destructor kills it.
    auto status = tool.WaitExit(std::chrono::seconds(20));
    if (!status || *status != 0) return std::nullopt;
    return tool.Out();
}

namespace {

std::uint32_t BigEndian32(const std::string& data, std::size_t at) {
    std::uint32_t v = 0;
    // Without the cast a byte of 0x80 or more could be sign-extended and overwrite the higher
    // bits. Bytes 00 00 01 40 give 320.
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(data[at + i]);
    return v;
}

// 0xFF00 gives 8. An empty mask gives 0, where the loop would otherwise never end.
int LowestBit(std::uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

std::optional<Screenshot> TakeScreenshot(const XServer& x, const std::string& folder) {
    const std::string path = folder + "/screen.xwd";
    if (!RunTool(x, {"xwd", "-root", "-silent", "-out", path}, folder)) return std::nullopt;
    const std::string data = testing_support::ReadFile(path);
    // The dump's header: 25 big-endian words, then the colour map, then the pixels.
    constexpr std::size_t header_words = 25;
    if (data.size() < header_words * 4) return std::nullopt;
    auto field = [&](std::size_t i) { return BigEndian32(data, i * 4); };
    const std::uint32_t header_size = field(0), width = field(4), height = field(5),
                        byte_order = field(7);
    const std::uint32_t bits_per_pixel = field(11), bytes_per_line = field(12);
    const std::uint32_t red_mask = field(14), green_mask = field(15), blue_mask = field(16),
                        colours = field(19);
    // The header size comes from the dump because the window's name follows the fixed words. Each
    // colour map entry takes 12 bytes: a header of 107 and 256 colours put the pixels at 3179.
    const std::size_t pixels_at = header_size + static_cast<std::size_t>(colours) * 12;
    // Pixels of 3 or 4 bytes, depending on the visual xwd dumps.
    const std::uint32_t stride = bits_per_pixel / 8;
    // These checks keep each index in the loops below inside the data. A line may be longer than
    // its pixels, because of padding.
    if ((bits_per_pixel != 24 && bits_per_pixel != 32) || bytes_per_line < stride * width ||
        data.size() < pixels_at + static_cast<std::size_t>(bytes_per_line) * height)
        return std::nullopt;
    Screenshot shot;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.rgb.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t xx = 0; xx < width; ++xx) {
            const std::size_t at =
                pixels_at + static_cast<std::size_t>(y) * bytes_per_line + xx * stride;
            std::uint32_t p = 0;
            for (std::size_t i = 0; i < stride; ++i) {
                const std::uint32_t byte = static_cast<std::uint8_t>(data[at + i]);
                // Order 0 puts the lowest byte first: 10 20 30 00 becomes 0x00302010, and in the
                // other order 0x10203000.
                p |= byte_order == 0 ? byte << (8 * i) : byte << (8 * (stride - 1 - i));
            }
            const std::uint32_t r = (p & red_mask) >> LowestBit(red_mask);
            const std::uint32_t g = (p & green_mask) >> LowestBit(green_mask);
            const std::uint32_t b = (p & blue_mask) >> LowestBit(blue_mask);
            shot.rgb[static_cast<std::size_t>(y) * width + xx] = (r << 16) | (g << 8) | b;
        }
    }
    return shot;
}

Box LitArea(const Screenshot& shot) {
    // The bounds start inside out, so the first lit pixel sets all four, and an x1 still at -1
    // means an all-black shot.
    int x0 = shot.width, y0 = shot.height, x1 = -1, y1 = -1;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (shot.At(x, y) == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return {};
    // Both ends are lit pixels, hence the 1: columns 10 to 19 are 10 wide.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool RequestClose(const XServer& x, unsigned long window) {
    ::Display* display = XOpenDisplay(x.Display().c_str());
    if (display == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. Success means that it was sent, not that the window closed.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);
    return sent;
}

std::optional<bool> PointerGrabbed(const XServer& x) {
    ::Display* display = XOpenDisplay(x.Display().c_str());
    if (display == nullptr) return std::nullopt;
    // Found out by trying: a grab that succeeds shows that nobody else held the pointer, and is
    // released at once. Other refusals give no answer.
    const int status = XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask,
                                    GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (status == GrabSuccess) XUngrabPointer(display, CurrentTime);
    XCloseDisplay(display);
    if (status != GrabSuccess && status != AlreadyGrabbed) return std::nullopt;
    return status == AlreadyGrabbed;
}

std::optional<bool> CursorHidden(const XServer& x) {
    ::Display* display = XOpenDisplay(x.Display().c_str());
    if (display == nullptr) return std::nullopt;
    int event_base = 0, error_base = 0;
    std::optional<bool> hidden;
    if (XFixesQueryExtension(display, &event_base, &error_base)) {
        if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
            // Pixels are ARGB, one to an unsigned long.
            hidden = true;
            // The shift comes before the mask, which drops whatever a 64-bit long holds above the
            // pixel's 32 bits. One pixel with any alpha makes the cursor visible.
            for (int i = 0; i < image->width * image->height; ++i)
                if ((image->pixels[i] >> 24 & 0xFF) != 0) hidden = false;
            XFree(image);
        }
    }
    XCloseDisplay(display);
    return hidden;
}

}  // namespace window_testing
