// The BIOS timer: the int 8 handler counts the time of day at every IRQ 0 and calls
// the int 1Ch hook, whose BIOS default only returns.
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

}  // namespace pc
