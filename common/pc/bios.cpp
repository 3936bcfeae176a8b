// The BIOS at power-on: every vector points at its handlers (an IRET where it has
// none), and its services are installed.
#include "common/pc/bios.h"

#include "common/pc/pc.h"

namespace pc {

void InstallBios(Pc& pc) {
    FarPointer* vectors = pc.VectorTable();
    for (int i = 0; i < 256; ++i) vectors[i] = bios_iret_entry;
    vectors[pic_vector_base + irq_timer] = bios_timer_entry;
    vectors[pic_vector_base + irq_keyboard] = bios_keyboard_entry;
    pc.InstallService(0x10, BiosVideoService);
    pc.InstallService(0x16, BiosKeyboardService);
    pc.InstallService(0x1A, BiosTimeService);
}

}  // namespace pc
