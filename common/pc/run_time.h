// The programs' run-time library: the heap, RandomInt, the key-waiting test,
// character output and program end.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

namespace pc {

inline constexpr std::uint8_t exit_heap_overflow = 203;

// Leaves the program's code; only the host runner catches it.
struct ProgramEnd {
    int status = 0;
};

struct RunTime {
    std::uint32_t heap_free = 0;
    std::map<const void*, std::pair<std::unique_ptr<std::uint8_t[]>, std::uint32_t>> heap_blocks;

    // The generator behind RandomInt: 64-bit state, advanced by splitmix64.
    std::uint64_t random_state = 0;
    std::uint64_t random_draws = 0;
    // Values that the next draws return as they are, for tests.
    std::deque<std::uint16_t> forced_draws;

    void* Allocate(std::uint32_t bytes);  // nullptr when the heap cannot hold it
    void Free(void* block);
    void Seed(std::uint32_t value);
    std::uint16_t Random(std::uint16_t bound);
};

}  // namespace pc
