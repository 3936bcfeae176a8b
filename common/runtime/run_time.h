// The programs' run-time library, as their language environment supplied it: the
// heap, RandomInt, the key-waiting test, text output and program end. It is a layer
// over the PC, as common/frame is: it reaches the machine through BIOS and DOS calls,
// and keeps its own data in the program's memory (pc::ProgramData).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

// The run-time error of a heap that cannot hold a block.
inline constexpr std::uint8_t exit_heap_overflow = 203;

void* GetMem(std::uint32_t bytes);  // ends the program with 203 when the heap is full
void FreeMem(void* block);
void Randomize();  // seeds RandomInt from the BIOS time of day
// Uniform in [0, bound): draws that would favour the low values are drawn again.
std::uint16_t RandomInt(std::uint16_t bound);
// The same draws, every bound by its divisions: the reference RandomInt is checked against.
std::uint16_t RandomIntPlain(std::uint16_t bound);
bool KeyPressed();  // the key stays in the BIOS buffer
void WriteChar(char c);
void WriteLine();  // CR LF
void WriteText(std::string_view text);
void WriteErrorLine(std::string_view text);
// The DOS current directory as a person would name it in a message.
std::string CurrentDirectoryName();
[[noreturn]] void EndProgram(std::uint8_t status);

}  // namespace runtime
