// Pictures as indexed PNG files, and back for the tests.
#pragma once

#include <optional>
#include <string>

#include "common/host/picture.h"

namespace host {

// Returns an error message, or nothing on success.
std::optional<std::string> WritePng(const std::string& path, const Picture& picture);
// Reads an 8-bit indexed PNG as written above.
std::optional<Picture> ReadPng(const std::string& path);

}  // namespace host
