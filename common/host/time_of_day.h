// Times of day as the command line and scripts write them: HH:MM:SS[.cc], held as
// hundredths of a second since midnight.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// "HH:MM:SS" or "HH:MM:SS.cc"; the hour may have one digit.
std::optional<std::uint32_t> ParseTimeOfDay(const std::string& text);
// "HH:MM:SS.cc".
std::string TimeOfDayText(std::uint32_t centiseconds);

}  // namespace host
