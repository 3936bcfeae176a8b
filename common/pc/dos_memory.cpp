// DOS conventional memory: 48h allocate and 49h free, first fit over the free
// memory the PC was powered on with.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "common/pc/dos.h"

namespace pc {

void DosMemory::SetFree(std::uint32_t bytes) {
    // Capped at conventional memory and rounded down to whole paragraphs: 1000 bytes become 992.
    arena_bytes = std::min(bytes, conventional_memory_bytes) / paragraph_bytes * paragraph_bytes;
    // At least one byte is requested, so a null result means failure even when the size is 0.
    // Replacing the arena ends all pointers into the old one.
    arena.reset(static_cast<std::uint8_t*>(std::calloc(std::max(arena_bytes, 1u), 1)));
    if (!arena) throw std::bad_alloc();
    blocks.clear();
}

// Walks the gaps between blocks, which are kept in segment order; the last pass looks at the gap
// behind the final block. With 100 paragraphs in total and blocks at 0 (10 long) and 30 (20 long),
// the gaps are 0, 20 and 50, so a request for 25 goes at 50, segment 0x2032.
std::optional<std::uint16_t> DosMemory::Allocate(std::uint32_t paragraphs,
                                                 std::uint32_t& largest_free) {
    const std::uint32_t total = arena_bytes / paragraph_bytes;
    std::uint32_t at = 0;
    largest_free = 0;
    for (std::size_t i = 0; i <= blocks.size(); ++i) {
        std::uint32_t end = i < blocks.size() ? blocks[i].segment - first_segment : total;
        std::uint32_t gap = end - at;
        if (gap >= paragraphs) {
            Block b{static_cast<std::uint16_t>(first_segment + at), paragraphs};
            blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(i), b);
            return b.segment;
        }
        // Complete only when the request fails, since a success ends the walk early.
        largest_free = std::max(largest_free, gap);
        if (i < blocks.size()) at = blocks[i].segment - first_segment + blocks[i].paragraphs;
    }
    return std::nullopt;
}

// Only a block's first segment frees it. Neighbouring gaps need no joining, as Allocate works them
// out from the blocks.
bool DosMemory::Free(std::uint16_t segment) {
    auto it = std::find_if(blocks.begin(), blocks.end(),
                           [&](const Block& b) { return b.segment == segment; });
    if (it == blocks.end()) return false;
    blocks.erase(it);
    return true;
}

// Checks against the arena only, not against the blocks: a segment in unallocated memory also
// gives a pointer.
std::uint8_t* DosMemory::Pointer(std::uint16_t segment) {
    if (segment < first_segment) return nullptr;
    std::size_t at = static_cast<std::size_t>(segment - first_segment) * paragraph_bytes;
    return at < arena_bytes ? arena.get() + at : nullptr;
}

}  // namespace pc
