// The run-time library: the heap over host memory, bounded by the free heap the
// program was given; RandomInt from a splitmix64 generator seeded from the BIOS
// tick count (int 1Ah); the key test through int 16h; text through DOS's standard
// output and error handles (int 21h function 40h); program end through function 4Ch.
#include "common/runtime/run_time.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/pc/calls.h"
#include "common/pc/pc.h"

namespace runtime {

namespace {

std::uint64_t SplitMix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// What memory holds before a program writes it: never assume zero.
constexpr std::uint8_t fresh_heap_fill = 0xA5;

constexpr std::uint16_t handle_standard_output = 1;
constexpr std::uint16_t handle_standard_error = 2;

pc::ProgramData& Data() {
    return pc::Pc::Current().program;
}

void WriteHandle(std::uint16_t handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 0xFFFF));
        pc::Registers r;
        r.ax = 0x4000;
        r.bx = handle;
        r.cx = count;
        r.ds_dx = const_cast<char*>(bytes.data());
        pc::Interrupt(0x21, r);
        bytes.remove_prefix(count);
    }
}

}  // namespace

void* GetMem(std::uint32_t bytes) {
    pc::ProgramData& data = Data();
    if (bytes > data.heap_free) EndProgram(exit_heap_overflow);
    auto block = std::make_unique<std::uint8_t[]>(bytes == 0 ? 1 : bytes);
    std::memset(block.get(), fresh_heap_fill, bytes);
    void* p = block.get();
    data.heap_free -= bytes;
    data.heap_blocks.emplace(p, std::make_pair(std::move(block), bytes));
    return p;
}

void FreeMem(void* block) {
    pc::ProgramData& data = Data();
    auto it = data.heap_blocks.find(block);
    if (it == data.heap_blocks.end()) return;
    data.heap_free += it->second.second;
    data.heap_blocks.erase(it);
}

void Randomize() {
    pc::Registers r;
    r.ax = 0x0000;  // read the system clock: CX:DX ticks since midnight
    pc::Interrupt(0x1A, r);
    Data().random_state = static_cast<std::uint32_t>(r.cx) << 16 | r.dx;
}

namespace {

// A draw of the plain routine, without the forced values.
std::uint16_t Draw(std::uint64_t& state, std::uint16_t bound) {
    if (bound == 0) return 0;
    // Of the 2^32 values, the top (2^32 mod bound) would make low results likelier.
    const std::uint32_t limit =
        static_cast<std::uint32_t>(-static_cast<std::uint32_t>(bound)) % bound;
    for (;;) {
        auto r = static_cast<std::uint32_t>(SplitMix64(state) >> 32);
        if (r >= limit) return static_cast<std::uint16_t>(r % bound);
    }
}

// Forced values come first, and every draw is counted, in both routines alike.
std::optional<std::uint16_t> Forced(pc::ProgramData& data) {
    ++data.random_draws;
    if (data.forced_draws.empty()) return std::nullopt;
    const std::uint16_t v = data.forced_draws.front();
    data.forced_draws.pop_front();
    return v;
}

}  // namespace

std::uint16_t RandomInt(std::uint16_t bound) {
    pc::ProgramData& data = Data();
    if (auto v = Forced(data)) return *v;
    // A power of two divides 2^32, so no value is drawn again (the limit is 0) and the
    // remainder is the low bits: the plain routine's result without its two divisions.
    if (bound != 0 && (bound & (bound - 1)) == 0)
        return static_cast<std::uint16_t>(SplitMix64(data.random_state) >> 32 & (bound - 1u));
    return Draw(data.random_state, bound);
}

std::uint16_t RandomIntPlain(std::uint16_t bound) {
    pc::ProgramData& data = Data();
    if (auto v = Forced(data)) return *v;
    return Draw(data.random_state, bound);
}

bool KeyPressed() {
    pc::Registers r;
    r.ax = 0x0100;
    pc::Interrupt(0x16, r);
    return !r.zero;
}

void WriteChar(char c) {
    WriteHandle(handle_standard_output, std::string_view(&c, 1));
}

void WriteLine() {
    WriteHandle(handle_standard_output, "\r\n");
}

void WriteText(std::string_view text) {
    WriteHandle(handle_standard_output, text);
}

void WriteErrorLine(std::string_view text) {
    WriteHandle(handle_standard_error, text);
    WriteHandle(handle_standard_error, "\n");
}

std::string CurrentDirectoryName() {
    const pc::Pc& pc = pc::Pc::Current();
    return pc.files.source != nullptr ? pc.files.source->Label() : std::string(".");
}

void EndProgram(std::uint8_t status) {
    pc::Registers r;
    r.ax = static_cast<std::uint16_t>(0x4C00 | status);
    pc::Interrupt(0x21, r);
    // DOS does not return from function 4Ch; this only satisfies the compiler.
    pc::Pc::Current().EndProgram(status);
}

}  // namespace runtime
