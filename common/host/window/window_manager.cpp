// An X window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root
// window; other display systems always manage their windows. And X reports errors
// late, on whichever connection made them, which a closing window must survive.
#include "common/host/window/window_manager.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xproto.h>
#endif

namespace host {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

XErrorHandler handler_before = nullptr;

// SDL wakes its wait for events by sending a message to the window over a second
// connection. The server may take that message only after the first connection
// closed the window, and Xlib's own handler ends the process, status 1, for the
// BadWindow that comes back. Such a message has no one left to read it.
int OnXError(::Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return handler_before != nullptr ? handler_before(display, error) : 0;
}

}  // namespace
#endif

void ForgiveMessagesToClosedWindows() {
#if defined(SDL_VIDEO_DRIVER_X11)
    const XErrorHandler before = XSetErrorHandler(OnXError);
    if (before != OnXError) handler_before = before;
#endif
}

std::optional<int> DisplayConnection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
    return std::nullopt;
#endif
}

bool HasWindowManager(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return true;
    ::Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    return status == Success && type == XA_WINDOW && count == 1;
#else
    (void)window;
    return true;
#endif
}

}  // namespace host
