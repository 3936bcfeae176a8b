// The travel service: a process of its own, the program's executable started again,
// that follows a live run and makes any of its refreshes again on request.
//
// It runs one copy of the run (the chain) on the live run's input as it comes, never
// past the watermark, and forks a parked copy of the chain every few seconds of the
// run's time. A parked copy waits on its socket; asked for refreshes first..last, it
// forks again, and that copy runs on from the park to `last`, sends each picture from
// `first` on straight to the live run, and exits, leaving the park as it was. The
// parks are thinned as the run grows, so that an hour of it keeps a bounded number.
// The service runs at a low priority, single-threaded, headless; it ends with the live
// run (the end of its socket, or the live process's death).
#pragma once

#include <string>
#include <string_view>

#include "common/host/travel/remade_run.h"

namespace host::travel {

// The executable's first argument that makes it a travel service rather than a
// program: EXE --travel-service FD PARENT_PID, FD the socket to the live run.
inline constexpr std::string_view service_option = "--travel-service";

// Run's time between parks while the run is young, in refreshes (ten seconds).
inline constexpr std::uint64_t park_interval_refreshes = 701;
// The parks kept at most; the newest few are always kept, for rewinding.
inline constexpr std::size_t most_parks = 32;
inline constexpr std::size_t newest_parks_kept = 6;

// The service's main, from the executable's: the exit status.
int ServiceMain(int argc, const char* const* argv, const std::string& program, ProgramEntry entry);

}  // namespace host::travel
