// The PC keyboard's set-1 make codes of a browser's keys, named by the position a
// key event reports (KeyboardEvent.code), which does not depend on the layout.
#pragma once

#include <optional>
#include <string_view>

#include "common/host/key_names.h"

namespace host {

// The make code a PC keyboard sends for the key at this position, or nothing for a
// key the PC keyboard does not have. As on the desktop, the cursor and editing
// block, grey Enter, grey slash, the right-hand Ctrl and Alt and the Windows keys
// carry the 0xE0 prefix, and the keypad's keys do not (with Num Lock off they are
// the keypad's own arrows).
std::optional<KeyCode> Set1KeyOfCode(std::string_view code);

// Every position the table knows, for the tests.
struct CodeKey {
    std::string_view code;
    KeyCode key;
};
const CodeKey* CodeKeysBegin();
const CodeKey* CodeKeysEnd();

}  // namespace host
