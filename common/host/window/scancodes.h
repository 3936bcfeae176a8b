// The PC keyboard's set-1 make codes of the host's keys.
#pragma once

#include <SDL_scancode.h>

#include <optional>

#include "common/host/key_names.h"

namespace host {

// The make code a PC keyboard sends for the key at this position, or nothing for a
// key the PC keyboard does not have. The cursor and editing block, grey Enter, grey
// slash, the right-hand Ctrl and Alt and the Windows keys carry the 0xE0 prefix; the
// keypad's keys do not (with Num Lock off they are the keypad's own arrows).
std::optional<KeyCode> Set1Key(SDL_Scancode scancode);

}  // namespace host
