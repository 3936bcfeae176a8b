// What a program of this PC calls: the processor's port and interrupt instructions,
// the memory it addresses directly, and its run-time library. Each goes to the PC
// that is powered on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/pc/registers.h"

namespace pc {

std::uint8_t InPort(std::uint16_t port);
void OutPort(std::uint16_t port, std::uint8_t value);
void OutPortWord(std::uint16_t port, std::uint16_t value);
// INT n for the services: 10h video, 16h keyboard, 21h DOS, 33h mouse.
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

// Run time.
void* GetMem(std::uint32_t bytes);  // ends the program with 203 when the heap is full
void FreeMem(void* block);
void Randomize();  // seeds RandomInt from the BIOS time of day
std::uint16_t RandomInt(std::uint16_t bound);
bool KeyPressed();  // the key stays in the BIOS buffer
void WriteChar(char c);
void WriteLine();  // CR LF
void WriteText(std::string_view text);
void WriteErrorLine(std::string_view text);
// The DOS current directory as a person would name it in a message.
std::string CurrentDirectoryName();
[[noreturn]] void EndProgram(std::uint8_t status);

}  // namespace pc
