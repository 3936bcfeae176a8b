// The processor's view of the PC that the programs need: the general registers
// and carry flag passed to software interrupts, and real-mode far pointers.
#pragma once

#include <cstdint>

namespace pc {

// Registers for a software interrupt (int 10h, 16h, 21h, 33h). `ds_dx` stands for
// the far pointer DS:DX of calls that pass a buffer or a name.
struct Registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint16_t es = 0;
    void* ds_dx = nullptr;
    bool carry = false;
    bool zero = false;

    std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
    void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
};

// One entry of the real-mode interrupt vector table: offset word, then segment word.
struct FarPointer {
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;
    friend bool operator==(const FarPointer&, const FarPointer&) = default;
};
static_assert(sizeof(FarPointer) == 4, "a vector table entry is 4 bytes");

// Code that runs at interrupt time. It returns as an IRET would.
using InterruptHandler = void (*)();

}  // namespace pc
