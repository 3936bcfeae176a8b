// The X errors a closing window may leave behind, on a private X server.
#include "common/host/window/window_manager.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/host/window/tests/x_session.h"

// Last: Xlib's macros would rename gtest's and SDL's words.
#include <X11/Xlib.h>

// SDL's start of the video leaves the session bus library's buffers for the life of
// the process, as in every window run (lsan_suppressions.txt beside this file).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace window_testing {
namespace {

int errors_seen = 0;

int CountError(::Display*, XErrorEvent*) {
    ++errors_seen;
    return 0;
}

// A client message to a window that is gone, as SDL's wake-up of its event wait can
// reach the server after the window closed, then any other error to the same window.
void SendToAClosedWindowThenMapIt(const XServer& x) {
    ::Display* display = XOpenDisplay(x.Display().c_str());
    ASSERT_NE(display, nullptr);
    const Window gone =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gone;
    event.xclient.format = 32;
    XSendEvent(display, gone, False, NoEventMask, &event);
    XSync(display, False);
    EXPECT_EQ(errors_seen, 0) << "the late message reached the handler before";
    XMapWindow(display, gone);
    XSync(display, False);
    EXPECT_EQ(errors_seen, 1) << "other errors must still reach it";
    XCloseDisplay(display);
}

// SDL puts back, when it stops, the handler it found when it started, and only then
// closes the connection on which such errors come back: the forgiving handler must be
// there before SDL starts, and stay after it stops.
TEST(WindowManager, AMessageToAClosedWindowIsForgivenThroughSdlsStartAndStop) {
    XServer x(320, 240);
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    const char* before = std::getenv("DISPLAY");
    const std::string saved = before != nullptr ? before : "";
    setenv("DISPLAY", x.Display().c_str(), 1);
    errors_seen = 0;
    const XErrorHandler original = XSetErrorHandler(CountError);
    host::ForgiveMessagesToClosedWindows();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SendToAClosedWindowThenMapIt(x);
    XSetErrorHandler(original);
    if (saved.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace window_testing
