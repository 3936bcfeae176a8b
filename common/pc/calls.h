// What a program of this PC executes against the machine: the processor's port and
// interrupt instructions, the memory it addresses directly and the vector table. Each
// goes to the PC that is powered on. The run-time library is in common/runtime.
#pragma once

#include <cstdint>

#include "common/pc/registers.h"

namespace pc {

std::uint8_t InPort(std::uint16_t port);
void OutPort(std::uint16_t port, std::uint8_t value);
void OutPortWord(std::uint16_t port, std::uint16_t value);
// INT n for the services: 10h video, 16h keyboard, 1Ah time, 21h DOS, 33h mouse.
void Interrupt(std::uint8_t number, Registers& r);
void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI
void WaitForInterrupt();   // HLT

// The 64 KB window at segment A000.
std::uint8_t* VideoMemory();
// The real-mode vector table at 0000:0000, 256 far pointers.
FarPointer* InterruptVectorTable();
FarPointer HandlerAddress(InterruptHandler handler);
// The memory of a DOS block from its segment.
std::uint8_t* SegmentPointer(std::uint16_t segment);

}  // namespace pc
