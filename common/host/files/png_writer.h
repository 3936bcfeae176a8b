// Pictures as indexed PNG files, and back for the tests.
#pragma once

#include <optional>
#include <string>

#include "common/pc/picture.h"

namespace host {

// Returns an error message, or nothing on success.
std::optional<std::string> WritePng(const std::string& path, const pc::Picture& picture);
// Reads an 8-bit indexed PNG as written above.
std::optional<pc::Picture> ReadPng(const std::string& path);

}  // namespace host
