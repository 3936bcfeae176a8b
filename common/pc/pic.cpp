// The 8259 in the fixed-priority mode the BIOS sets up: IRQ 0 is highest, and an
// interrupt in service holds back itself and every lower one until end of interrupt.
// Of the commands at port 0x20, the non-specific end of interrupt is modelled; port
// 0x20 reads the request register, as OCW3 leaves it after the BIOS's set-up.
#include "common/pc/pic.h"

namespace pc {

std::optional<std::uint8_t> Pic::Deliverable() const {
    for (std::uint8_t irq = 0; irq < 8; ++irq) {
        if ((in_service >> irq) & 1u) return std::nullopt;
        if (((request >> irq) & 1u) && !Masked(irq)) return irq;
    }
    return std::nullopt;
}

void Pic::Acknowledge(std::uint8_t irq) {
    request = static_cast<std::uint8_t>(request & ~(1u << irq));
    in_service = static_cast<std::uint8_t>(in_service | (1u << irq));
}

std::uint8_t Pic::ReadPort(std::uint16_t port) const {
    return port == 0x21 ? mask : request;
}

void Pic::WritePort(std::uint16_t port, std::uint8_t value, Unmodelled& unmodelled) {
    if (port == 0x21) {
        mask = value;
        return;
    }
    if (value != pic_end_of_interrupt) {
        unmodelled.Report("8259 command " + Hex(value, 2));
        return;
    }
    // Non-specific EOI clears the highest-priority bit in service.
    for (int irq = 0; irq < 8; ++irq) {
        if ((in_service >> irq) & 1u) {
            in_service = static_cast<std::uint8_t>(in_service & ~(1u << irq));
            break;
        }
    }
}

}  // namespace pc
