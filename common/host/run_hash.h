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

// The hash a recording's checks and files were made with, as its `hash` line names it.
// The recordings made before there was the line used 64-bit FNV-1a, which takes a byte
// at a time and cannot be hurried (each byte's step needs the last one's product);
// XXH64's four lanes take 32 bytes a step.
enum class HashFunction { fnv1a, xxh64 };
// What this mode13 records with, and what a recording without the line was made with.
inline constexpr HashFunction recording_hash = HashFunction::xxh64;
inline constexpr HashFunction unnamed_hash = HashFunction::fnv1a;
// "fnv1a" and "xxh64", and back.
std::string_view HashName(HashFunction function);
std::optional<HashFunction> HashNamed(std::string_view name);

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
