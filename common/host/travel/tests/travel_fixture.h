// Test support for travel in time: straight headless runs of the executables, with
// every picture dumped and the run recorded, to hold re-made pictures against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/host/travel/remade_run.h"
#include "common/pc/picture.h"

namespace travel_testing {

struct StraightRun {
    std::vector<pc::Picture> pictures;  // refresh 1, 2, ... as the executable dumped them
    host::travel::RecordedRun run;      // what its recording holds
    std::string folder;                 // its scratch folder
};

// `binary`, a run of `program`, headless from noon with `script` and `extra`, with its
// files (if any) from `folder`.
StraightRun Straight(const std::string& binary, const std::string& program, const std::string& name,
                     const std::string& script, const std::string& folder = ".",
                     const std::vector<std::string>& extra = {});

// The refreshes whose picture differs from the one before, from `from` on.
std::vector<std::uint64_t> Changes(const std::vector<pc::Picture>& pictures,
                                   std::uint64_t from = 2);

// A copy of the game's pictures in a scratch folder of its own.
std::string CopyOfPictures(const std::string& name);

}  // namespace travel_testing
