// The hash that recordings of runs check: 64-bit FNV-1a over bytes, with every
// number fed in as a fixed-width little-endian value, so that it is the same on any
// machine and in a 32-bit WebAssembly build.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/pc/picture.h"

namespace host {

class RunHash {
public:
    void Add(std::span<const std::uint8_t> bytes);
    void Add(std::string_view bytes);
    void AddU32(std::uint32_t value);
    std::uint64_t Value() const { return state_; }

private:
    std::uint64_t state_ = 0xCBF29CE484222325ull;
};

// A picture as displayed: its size, its colour table and its pixels.
std::uint64_t PictureHash(const pc::Picture& picture);
std::uint64_t BytesHash(std::span<const std::uint8_t> bytes);

// Sixteen lower-case hexadecimal digits, and back.
std::string HashText(std::uint64_t hash);
std::optional<std::uint64_t> ParseHash(std::string_view text);

}  // namespace host
