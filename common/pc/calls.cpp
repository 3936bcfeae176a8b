// The program-side calls, each forwarded to the PC that is powered on.
#include "common/pc/calls.h"

#include "common/pc/pc.h"

namespace pc {

std::uint8_t InPort(std::uint16_t port) {
    return Pc::Current().In(port);
}
void OutPort(std::uint16_t port, std::uint8_t value) {
    Pc::Current().Out(port, value);
}
void OutPortWord(std::uint16_t port, std::uint16_t value) {
    Pc::Current().OutWord(port, value);
}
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
FarPointer HandlerAddress(InterruptHandler handler) {
    return Pc::Current().CodeAddress(handler);
}
std::uint8_t* SegmentPointer(std::uint16_t segment) {
    return Pc::Current().SegmentPointer(segment);
}

void* GetMem(std::uint32_t bytes) {
    return Pc::Current().GetMem(bytes);
}
void FreeMem(void* block) {
    Pc::Current().FreeMem(block);
}
void Randomize() {
    Pc::Current().Randomize();
}
std::uint16_t RandomInt(std::uint16_t bound) {
    return Pc::Current().RandomInt(bound);
}
bool KeyPressed() {
    return Pc::Current().KeyPressed();
}
void WriteChar(char c) {
    Pc::Current().WriteStandardOutput(std::string_view(&c, 1));
}
void WriteLine() {
    Pc::Current().WriteStandardOutput("\r\n");
}
void WriteText(std::string_view text) {
    Pc::Current().WriteStandardOutput(text);
}
void WriteErrorLine(std::string_view text) {
    Pc::Current().WriteStandardError(text);
    Pc::Current().WriteStandardError("\n");
}
std::string CurrentDirectoryName() {
    const Pc& pc = Pc::Current();
    return pc.files.source != nullptr ? pc.files.source->Label() : std::string(".");
}
void EndProgram(std::uint8_t status) {
    Pc::Current().EndProgram(status);
}

}  // namespace pc
