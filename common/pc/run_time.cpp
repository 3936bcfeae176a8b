// The run-time library's heap and random numbers. RandomInt is uniform for any
// bound: draws that would favour the low values are thrown away and drawn again.
#include "common/pc/run_time.h"

#include <cstring>

namespace pc {

namespace {

std::uint64_t SplitMix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// What memory holds before a program writes it: never assume zero.
constexpr std::uint8_t fresh_heap_fill = 0xA5;

}  // namespace

void* RunTime::Allocate(std::uint32_t bytes) {
    if (bytes > heap_free) return nullptr;
    auto block = std::make_unique<std::uint8_t[]>(bytes == 0 ? 1 : bytes);
    std::memset(block.get(), fresh_heap_fill, bytes);
    void* p = block.get();
    heap_free -= bytes;
    heap_blocks.emplace(p, std::make_pair(std::move(block), bytes));
    return p;
}

void RunTime::Free(void* block) {
    auto it = heap_blocks.find(block);
    if (it == heap_blocks.end()) return;
    heap_free += it->second.second;
    heap_blocks.erase(it);
}

void RunTime::Seed(std::uint32_t value) {
    random_state = value;
}

std::uint16_t RunTime::Random(std::uint16_t bound) {
    ++random_draws;
    if (!forced_draws.empty()) {
        std::uint16_t v = forced_draws.front();
        forced_draws.pop_front();
        return v;
    }
    if (bound == 0) return 0;
    // Of the 2^32 values, the top (2^32 mod bound) would make low results likelier.
    const std::uint32_t limit =
        static_cast<std::uint32_t>(-static_cast<std::uint32_t>(bound)) % bound;
    for (;;) {
        auto r = static_cast<std::uint32_t>(SplitMix64(random_state) >> 32);
        if (r >= limit) return static_cast<std::uint16_t>(r % bound);
    }
}

}  // namespace pc
