// What the desktop around the window does for it.
#pragma once

struct SDL_Window;

namespace host {

// Whether a window manager runs that can make a window full screen. A bare X
// server (a kiosk, a virtual frame buffer) has none: there the window itself must
// cover the screen.
bool HasWindowManager(SDL_Window* window);

}  // namespace host
