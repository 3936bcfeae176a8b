// The hashes that recordings of runs check, with every number fed in as a fixed-width
// little-endian value and every byte read as a little-endian one, so that a hash is the
// same on any machine and in a 32-bit WebAssembly build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/pc/picture.h"

namespace host {

// A recording's format says which hash its checks and files were made with: format 1,
// the recordings without a format line, used 64-bit FNV-1a, which takes a byte at a
// time and cannot be hurried (each byte's step needs the last one's product); format
// 2 uses XXH64, whose four lanes take 32 bytes a step.
enum class HashFunction { fnv1a, xxh64 };
// The format this mode13 records, and the oldest and newest it replays.
inline constexpr int recording_format = 2;
inline constexpr int oldest_format = 1;
constexpr HashFunction HashOfFormat(int format) {
    return format >= 2 ? HashFunction::xxh64 : HashFunction::fnv1a;
}

class RunHash {
public:
    explicit RunHash(HashFunction function);
    void Add(std::span<const std::uint8_t> bytes);
    void Add(std::string_view bytes);
    void AddU32(std::uint32_t value);
    std::uint64_t Value() const;

private:
    void Stripe(const std::uint8_t* bytes);

    HashFunction function_;
    std::uint64_t fnv1a_;
    // XXH64: the four lanes, the bytes that do not yet make a whole stripe, and how
    // many bytes there were in all.
    std::array<std::uint64_t, 4> lanes_;
    std::array<std::uint8_t, 32> pending_{};
    std::size_t pending_bytes_ = 0;
    std::uint64_t length_ = 0;
};

// A picture as displayed: its size, its colour table and its pixels.
std::uint64_t PictureHash(const pc::Picture& picture, HashFunction function);
// A file's length and bytes.
std::uint64_t BytesHash(std::span<const std::uint8_t> bytes, HashFunction function);

// Sixteen lower-case hexadecimal digits, and back.
std::string HashText(std::uint64_t hash);
std::optional<std::uint64_t> ParseHash(std::string_view text);

}  // namespace host
