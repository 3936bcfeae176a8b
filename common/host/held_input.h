// The PC keys and mouse buttons a backend has pressed and not yet released, so that a
// release reaches the PC only for a press it saw, a press already down is not sent
// again, and a backend that loses the keyboard releases everything still down.
#pragma once

#include <array>
#include <vector>

#include "common/host/key_table.h"
#include "common/pc/input_event.h"

namespace host {

class HeldInput {
public:
    // A key's make or break; a break of a key that is not down gives nothing.
    void Key(KeyCode key, bool down, std::vector<pc::InputEvent>& out);
    // A button's press or release; a release of a button that is not down, or a press
    // of one that is, gives nothing.
    void Button(pc::MouseButtonId button, bool down, std::vector<pc::InputEvent>& out);
    // The breaks of every key and the releases of every button still down.
    void ReleaseAll(std::vector<pc::InputEvent>& out);

private:
    // By make code, 0x80 added for the prefixed keys; a bit per pc::MouseButtonId.
    std::array<bool, 256> keys_{};
    unsigned buttons_ = 0;
};

}  // namespace host
