// FNV-1a, 64 bits.
#include "common/host/run_hash.h"

namespace host {

namespace {

constexpr std::uint64_t fnv_prime = 0x100000001B3ull;

}  // namespace

void RunHash::Add(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = state_;
    for (std::uint8_t b : bytes) h = (h ^ b) * fnv_prime;
    state_ = h;
}

void RunHash::Add(std::string_view bytes) {
    Add(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void RunHash::AddU32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    Add(bytes);
}

std::uint64_t PictureHash(const pc::Picture& picture) {
    RunHash h;
    h.AddU32(static_cast<std::uint32_t>(picture.width));
    h.AddU32(static_cast<std::uint32_t>(picture.height));
    h.AddU32(static_cast<std::uint32_t>(picture.palette.size()));
    h.Add(picture.palette);
    h.Add(picture.pixels);
    return h.Value();
}

std::uint64_t BytesHash(std::span<const std::uint8_t> bytes) {
    RunHash h;
    h.AddU32(static_cast<std::uint32_t>(bytes.size()));
    h.Add(bytes);
    return h.Value();
}

std::string HashText(std::uint64_t hash) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = digits[hash & 15];
    return text;
}

std::optional<std::uint64_t> ParseHash(std::string_view text) {
    if (text.size() != 16) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(d);
    }
    return value;
}

}  // namespace host
