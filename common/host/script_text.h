// A script as text again: the lines that ParseScript reads back as the same script,
// settings, files, events, checks and end alike (comments are not kept).
#pragma once

#include <string>

#include "common/host/input_script.h"

namespace host {

std::string ScriptText(const Script& script);

}  // namespace host
