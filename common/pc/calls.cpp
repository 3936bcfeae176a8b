// The program-side calls, each forwarded to the PC that is powered on.
#include "common/pc/calls.h"

#include "common/pc/pc.h"

namespace pc {

// The PC is looked up at each call, so no reference to it is kept here.
std::uint8_t InPort(std::uint16_t port) {
    return Pc::Current().In(port);
}
void OutPort(std::uint16_t port, std::uint8_t value) {
    Pc::Current().Out(port, value);
}
void OutPortWord(std::uint16_t port, std::uint16_t value) {
    Pc::Current().OutWord(port, value);
}
// The service takes its arguments from r and leaves its results there, as int 16h function 1 does
// with AX and the zero flag.
void Interrupt(std::uint8_t number, Registers& r) {
    Pc::Current().Interrupt(number, r);
}
void DisableInterrupts() {
    Pc::Current().Cli();
}
void EnableInterrupts() {
    Pc::Current().Sti();
}
void WaitForInterrupt() {
    Pc::Current().WaitForInterrupt();
}

std::uint8_t* VideoMemory() {
    return Pc::Current().VideoMemory();
}
FarPointer* InterruptVectorTable() {
    return Pc::Current().VectorTable();
}
// Gives a handler in the form the vector table's entries have.
FarPointer HandlerAddress(InterruptHandler handler) {
    return Pc::Current().CodeAddress(handler);
}
std::uint8_t* SegmentPointer(std::uint16_t segment) {
    return Pc::Current().SegmentPointer(segment);
}

}  // namespace pc
