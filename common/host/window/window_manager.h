// What the desktop around the window does for it.
#pragma once

#include <optional>

struct SDL_Window;

namespace host {

// Whether a window manager runs that can make a window full screen. A bare X
// server (a kiosk, a virtual frame buffer) has none: there the window itself must
// cover the screen.
bool HasWindowManager(SDL_Window* window);

// On X, from here on a window's closing cannot end the process by way of an error
// about a message sent to it too late (see the definition); other errors go to the
// handler there was before. Call it before SDL starts, since SDL puts back the
// handler it found when it stops, and only then closes its connections.
void ForgiveMessagesToClosedWindows();

// The file descriptor of the display server's connection that the window's events come
// on, where there is one to watch (X).
std::optional<int> DisplayConnection(SDL_Window* window);

}  // namespace host
