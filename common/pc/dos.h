// DOS: the current directory's files (open, seek, read, close), conventional memory
// blocks (allocate, free) and the console. The int 21h service is in dos.cpp, the
// files in dos_files.cpp and the memory in dos_memory.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

class Pc;
struct Registers;

// Power-on: DOS's int 21h service.
void InstallDos(Pc& pc);
void DosService(Pc& pc, Registers& r);

// The folder that is the DOS current directory, as the host provides it.
class FileSource {
public:
    virtual ~FileSource() = default;
    // The whole file of that DOS name, or nothing when there is no such file.
    virtual std::optional<std::vector<std::uint8_t>> Load(std::string_view dos_name) = 0;
    // How a person would name the folder in a message.
    virtual std::string Label() const = 0;
};

enum class DosError : std::uint16_t {
    InvalidFunction = 1,
    FileNotFound = 2,
    TooManyOpenFiles = 4,
    InvalidHandle = 6,
    InsufficientMemory = 8,
    InvalidBlock = 9,
};

inline constexpr int dos_first_file_handle = 5;  // 0-4 are the standard devices
inline constexpr int dos_file_handles = 15;
inline constexpr std::uint32_t paragraph_bytes = 16;
inline constexpr std::uint32_t conventional_memory_bytes = 655360;

struct DosFiles {
    struct OpenFile {
        std::vector<std::uint8_t> data;
        std::uint32_t position = 0;
        bool open = false;
    };
    FileSource* source = nullptr;
    std::array<OpenFile, dos_file_handles> files;

    // A DOS name within the current directory: no drive, no path, not "." or "..".
    static bool NameStaysInFolder(std::string_view name);
    std::optional<std::uint16_t> Open(std::string_view name, DosError& error);
    bool Seek(std::uint16_t handle, std::uint32_t offset, DosError& error);
    std::optional<std::uint16_t> Read(std::uint16_t handle, std::uint8_t* buffer,
                                      std::uint16_t count, DosError& error);
    bool Close(std::uint16_t handle, DosError& error);
    int OpenCount() const;

private:
    OpenFile* Find(std::uint16_t handle);
};

struct DosMemory {
    // Free conventional memory starts at this segment, behind DOS and the program.
    static constexpr std::uint16_t first_segment = 0x2000;
    struct Block {
        std::uint16_t segment;
        std::uint32_t paragraphs;
    };
    // The free memory, from first_segment on, zero. Taken from the host as zero pages
    // (calloc), so that only the part a program uses costs the host anything.
    struct FreeMemory {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], FreeMemory> arena;
    std::uint32_t arena_bytes = 0;
    std::vector<Block> blocks;  // allocated blocks, by segment

    void SetFree(std::uint32_t bytes);
    std::optional<std::uint16_t> Allocate(std::uint32_t paragraphs, std::uint32_t& largest_free);
    bool Free(std::uint16_t segment);
    std::uint8_t* Pointer(std::uint16_t segment);
};

}  // namespace pc
