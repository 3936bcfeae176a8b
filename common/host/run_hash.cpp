// 64-bit FNV-1a, and XXH64 with seed 0 as its authors specify it, fed a piece at a time.
#include "common/host/run_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace host {

namespace {

// Turns bytes into a 64-bit hash that does not depend on how they were cut into pieces. A RunHash
// keeps to one function: Add either steps the FNV-1a state byte by byte, or runs 32-byte stripes
// through the XXH64 lanes and holds the remainder for the next call. Value finishes on a local
// copy, so it can be read midway and more bytes added after. PictureHash and BytesHash feed sizes
// before contents, and HashText and ParseHash carry a hash to text and back.
constexpr std::uint64_t fnv_offset_basis = 0xCBF29CE484222325ull;
constexpr std::uint64_t fnv_prime = 0x100000001B3ull;

constexpr std::uint64_t prime_1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t prime_2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t prime_3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t prime_4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t prime_5 = 0x27D4EB2F165667C5ull;
constexpr std::size_t stripe_bytes = 32;

std::uint64_t Little64(const std::uint8_t* p) {
    std::uint64_t v;
    // Copied rather than read through a cast pointer, since `p` may have any alignment.
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Returned as 64 bits so that the product with prime_1 in Value is not cut to 32.
std::uint64_t Little32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t input) {
    return std::rotl(lane + input * prime_2, 31) * prime_1;
}

std::uint64_t MergeLane(std::uint64_t hash, std::uint64_t lane) {
    return (hash ^ Round(0, lane)) * prime_1 + prime_4;
}

}  // namespace

RunHash::RunHash(HashFunction function)
    : function_(function),
      fnv1a_(fnv_offset_basis),
      lanes_{prime_1 + prime_2, prime_2, 0, 0 - prime_1} {}

void RunHash::Stripe(const std::uint8_t* bytes) {
    for (std::size_t i = 0; i < lanes_.size(); ++i)
        lanes_[i] = Round(lanes_[i], Little64(bytes + 8 * i));
}

// With XXH64, 20 bytes and then 50 go so: the second call takes 12 to fill the pending stripe,
// runs one more stripe from the 38 left, and keeps 6.
void RunHash::Add(std::span<const std::uint8_t> bytes) {
    if (function_ == HashFunction::fnv1a) {
        std::uint64_t h = fnv1a_;
        for (std::uint8_t b : bytes) h = (h ^ b) * fnv_prime;
        fnv1a_ = h;
        return;
    }
    length_ += bytes.size();
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    if (pending_bytes_ > 0) {
        const std::size_t take = std::min(left, stripe_bytes - pending_bytes_);
        std::copy_n(p, take, pending_.data() + pending_bytes_);
        pending_bytes_ += take, p += take, left -= take;
        // The piece is used up and the stripe still short; going on would mix in stale bytes and
        // lose the count.
        if (pending_bytes_ < stripe_bytes) return;
        Stripe(pending_.data());
        pending_bytes_ = 0;
    }
    for (; left >= stripe_bytes; p += stripe_bytes, left -= stripe_bytes) Stripe(p);
    std::copy_n(p, left, pending_.data());
    pending_bytes_ = left;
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

std::uint64_t RunHash::Value() const {
    if (function_ == HashFunction::fnv1a) return fnv1a_;
    std::uint64_t h = prime_5;
    // Under 32 bytes no stripe has run, so the lanes hold only their starting values and are left
    // out.
    if (length_ >= stripe_bytes) {
        h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) +
            std::rotl(lanes_[3], 18);
        for (std::uint64_t lane : lanes_) h = MergeLane(h, lane);
    }
    h += length_;
    const std::uint8_t* p = pending_.data();
    std::size_t left = pending_bytes_;
    // The tail goes in the largest steps that fit: 15 pending bytes are one step of 8, one of 4
    // and three of 1.
    for (; left >= 8; p += 8, left -= 8)
        h = std::rotl(h ^ Round(0, Little64(p)), 27) * prime_1 + prime_4;
    if (left >= 4) {
        // The product is taken before the exclusive or, here and in the byte step below.
        h = std::rotl(h ^ Little32(p) * prime_1, 23) * prime_2 + prime_3;
        p += 4, left -= 4;
    }
    for (; left > 0; ++p, --left) h = std::rotl(h ^ *p * prime_5, 11) * prime_1;
    h ^= h >> 33;
    h *= prime_2;
    h ^= h >> 29;
    h *= prime_3;
    return h ^ h >> 32;
}

// The sizes come first so that the same bytes divided differently between palette and pixels, or
// 320x200 against 200x320, feed different input.
std::uint64_t PictureHash(const pc::Picture& picture, HashFunction function) {
    RunHash h(function);
    h.AddU32(static_cast<std::uint32_t>(picture.width));
    h.AddU32(static_cast<std::uint32_t>(picture.height));
    h.AddU32(static_cast<std::uint32_t>(picture.palette.size()));
    h.Add(picture.palette);
    h.Add(picture.pixels);
    return h.Value();
}

std::uint64_t BytesHash(std::span<const std::uint8_t> bytes, HashFunction function) {
    RunHash h(function);
    h.AddU32(static_cast<std::uint32_t>(bytes.size()));
    h.Add(bytes);
    return h.Value();
}

std::string_view HashName(HashFunction function) {
    return function == HashFunction::xxh64 ? "xxh64" : "fnv1a";
}

// The match is exact, case included. A new function has to join this list as well as HashName, or
// its name will not be found.
std::optional<HashFunction> HashNamed(std::string_view name) {
    for (HashFunction f : {HashFunction::fnv1a, HashFunction::xxh64})
        if (HashName(f) == name) return f;
    return std::nullopt;
}

std::string HashText(std::uint64_t hash) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Filled from the lowest digit up, leaving leading zeros in place: 255 gives fourteen zeros
    // and "ff".
    for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = digits[hash & 15];
    return text;
}

// Upper-case digits are refused, so each hash has just one accepted text; sixteen digits fill 64
// bits exactly and cannot overflow.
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
