// The pictures just shown, kept so that a paused run can step back through them (and
// forward again) at once, without making them again. The newest is kept whole, and
// each older one as its difference from the one after it, packed: a still picture
// costs a few bytes, a pointer that moved what it covered, and a picture that changed
// everywhere about its own size. The oldest go when the ring is over its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "common/pc/picture.h"

namespace host::travel {

inline constexpr std::size_t default_ring_bytes = 24u << 20;

class PictureRing {
public:
    explicit PictureRing(std::size_t budget_bytes = default_ring_bytes) : budget_(budget_bytes) {}

    // The picture of `refresh`, which comes after every refresh the ring holds.
    void Add(std::uint64_t refresh, const pc::Picture& picture);
    std::optional<std::uint64_t> Oldest() const;
    std::optional<std::uint64_t> Newest() const;
    bool Holds(std::uint64_t refresh) const;
    // The picture of a refresh the ring holds, exactly; a neighbour of the one read
    // last costs one difference.
    bool Get(std::uint64_t refresh, pc::Picture& out);
    // Forgets the refreshes after `refresh`: the run goes on differently from there.
    void DropAfter(std::uint64_t refresh);
    void Clear();
    // The memory the pictures take.
    std::size_t Bytes() const { return bytes_; }
    std::size_t Count() const;

private:
    // How picture `refresh` and the next one held differ.
    struct Link {
        std::uint64_t refresh = 0;
        // The two differ in size: each is packed whole.
        bool whole = false;
        int width = 0, height = 0;              // of this picture
        int next_width = 0, next_height = 0;    // of the next
        std::vector<std::uint8_t> pixels;       // packed: the difference, or this picture
        std::vector<std::uint8_t> next_pixels;  // packed: the next picture, when whole
        // Each picture's colours where they differ.
        std::vector<std::uint8_t> palette;
        std::vector<std::uint8_t> next_palette;
        std::size_t Bytes() const;
    };
    // 0 .. links_.size() - 1 are the links; links_.size() is the newest.
    std::optional<std::size_t> IndexOf(std::uint64_t refresh) const;
    void StepBack(std::size_t to, pc::Picture& p) const;
    void StepForward(std::size_t from, pc::Picture& p) const;
    void Account();

    std::size_t budget_;
    std::deque<Link> links_;
    std::optional<std::uint64_t> newest_refresh_;
    pc::Picture newest_;
    // The picture read last, to step from.
    std::optional<std::size_t> cursor_index_;
    pc::Picture cursor_;
    std::vector<std::uint8_t> scratch_;
    std::size_t links_bytes_ = 0;
    std::size_t bytes_ = 0;
};

// The difference of two equal-sized byte runs (or of one from zeros, when `b` is
// empty), packed as runs of 16-byte chunks that are equal and that differ.
void PackDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                    std::vector<std::uint8_t>& out);
// The same into `out`, which has room for PackedBound(a.size()) bytes; the bytes used.
std::size_t PackDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                           std::uint8_t* out);
std::size_t PackedBound(std::size_t bytes);
// Applies a packed difference to `bytes` (of the size it was packed from); false when
// the packing does not fit.
bool ApplyDifference(std::span<const std::uint8_t> packed, std::span<std::uint8_t> bytes);

}  // namespace host::travel
