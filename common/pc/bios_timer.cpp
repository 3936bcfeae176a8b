// The BIOS timer: the int 8 handler counts the time of day at every IRQ 0 and calls
// the int 1Ch hook, whose BIOS default only returns; int 1Ah function 00h reads the
// count.
#include <string>

#include "common/pc/bios.h"
#include "common/pc/pc.h"

namespace pc {

void BiosTimerHandler() {
    Pc& pc = Pc::Current();
    if (++pc.bios.timer_ticks >= bios_ticks_per_day) {
        pc.bios.timer_ticks = 0;
        pc.bios.midnight = 1;
    }
    pc.CallVector(0x1C);
    pc.Out(0x20, pic_end_of_interrupt);
}

void BiosIret() {}

void BiosTimeService(Pc& pc, Registers& r) {
    if (r.ah() != 0x00) {
        pc.ReportUnmodelled(FunctionName(0x1A, r.ah()));
        return;
    }
    // Reading the count clears the flag that midnight has passed.
    r.cx = static_cast<std::uint16_t>(pc.bios.timer_ticks >> 16);
    r.dx = static_cast<std::uint16_t>(pc.bios.timer_ticks & 0xFFFF);
    r.ax = pc.bios.midnight;
    pc.bios.midnight = 0;
}

}  // namespace pc
