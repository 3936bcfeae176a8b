// Scripted input: one event a line, "@T EVENT", T a refresh number or "Nms".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/pc/input_event.h"

namespace host {

struct ScriptError {
    int line = 0;
    std::string message;
};

struct Script {
    std::vector<pc::InputEvent> events;  // in file order
    std::vector<ScriptError> errors;
};

Script ParseScript(std::string_view text);

}  // namespace host
