// What the program's run-time library keeps in the program's memory: the heap's
// bookkeeping and the random generator's state. It lives in the PC, as the program's
// memory does, so that a PC powered on afresh starts a fresh program; the code over
// it is the run-time library in common/runtime.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>

namespace pc {

struct ProgramData {
    std::uint32_t heap_free = 0;
    // Each block by its address: the memory and its size.
    std::map<const void*, std::pair<std::unique_ptr<std::uint8_t[]>, std::uint32_t>> heap_blocks;

    std::uint64_t random_state = 0;
    std::uint64_t random_draws = 0;
    // Values that the next draws return as they are, for tests.
    std::deque<std::uint16_t> forced_draws;
};

}  // namespace pc
