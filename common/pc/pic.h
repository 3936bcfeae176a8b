// The 8259 interrupt controller: request, in-service and mask registers for IRQ 0-7.
// Answers port 0x20 (end of interrupt) and 0x21 (mask register).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/pc/unmodelled.h"

namespace pc {

inline constexpr std::uint8_t pic_end_of_interrupt = 0x20;
inline constexpr std::uint8_t irq_timer = 0;
inline constexpr std::uint8_t irq_keyboard = 1;
inline constexpr std::uint8_t pic_vector_base = 0x08;

struct Pic {
    static constexpr std::array<std::uint16_t, 2> ports{0x20, 0x21};

    std::uint8_t request = 0;
    std::uint8_t in_service = 0;
    std::uint8_t mask = 0xB8;  // the BIOS leaves timer, keyboard, cascade, COM1/2 and floppy open

    void Raise(std::uint8_t irq) { request = static_cast<std::uint8_t>(request | (1u << irq)); }
    bool Masked(std::uint8_t irq) const { return (mask >> irq) & 1u; }
    // The highest-priority request that is not masked and not blocked by one in service.
    std::optional<std::uint8_t> Deliverable() const;
    void Acknowledge(std::uint8_t irq);
    std::uint8_t ReadPort(std::uint16_t port) const;
    void WritePort(std::uint16_t port, std::uint8_t value, Unmodelled& unmodelled);
};

}  // namespace pc
