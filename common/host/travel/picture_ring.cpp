// Packed differences: a run is a 16-bit count of equal chunks, a 16-bit count of
// differing chunks, then the differing chunks' XOR (the last chunk of a size that is
// not a multiple of 16 is as long as it is). XOR goes both ways: the same difference
// steps back to the older picture and forward again to the newer.
#include "common/host/travel/picture_ring.h"

#include <algorithm>
#include <cstring>

namespace host::travel {

namespace {

constexpr std::size_t chunk = 16;
constexpr std::size_t longest_run = 0xFFFF;

// The XOR of a chunk of `a` and `b` (zeros when `b` is null), written to `out` only
// when some byte of it is not zero; whether one is.
bool XorChunk(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    if (n == chunk) {
        std::uint64_t a0, a1, b0 = 0, b1 = 0;
        std::memcpy(&a0, a, 8);
        std::memcpy(&a1, a + 8, 8);
        if (b != nullptr) {
            std::memcpy(&b0, b, 8);
            std::memcpy(&b1, b + 8, 8);
        }
        a0 ^= b0;
        a1 ^= b1;
        if ((a0 | a1) == 0) return false;
        std::memcpy(out, &a0, 8);
        std::memcpy(out + 8, &a1, 8);
        return true;
    }
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < n; ++i)
        any |= static_cast<std::uint8_t>(a[i] ^ (b != nullptr ? b[i] : 0));
    if (any == 0) return false;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(a[i] ^ (b != nullptr ? b[i] : 0));
    return true;
}

void PutCount(std::uint8_t* at, std::size_t n) {
    at[0] = static_cast<std::uint8_t>(n);
    at[1] = static_cast<std::uint8_t>(n >> 8);
}

}  // namespace

std::size_t PackedBound(std::size_t bytes) {
    // At worst a run for every differing chunk and one for every longest stretch of
    // equal ones.
    return bytes + 8 * ((bytes + chunk - 1) / chunk + 1) + chunk;
}

// Runs of equal chunks are skipped by a loop that only compares; a run of differing
// ones is written as it is found.
std::size_t PackDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                           std::uint8_t* out) {
    const std::uint8_t* pb = b.empty() ? nullptr : b.data();
    const std::size_t chunks = (a.size() + chunk - 1) / chunk;
    const std::size_t whole = a.size() / chunk;
    auto size_of = [&](std::size_t c) { return std::min(chunk, a.size() - c * chunk); };
    auto at_b = [&](std::size_t c) { return pb != nullptr ? pb + c * chunk : nullptr; };
    std::uint8_t* w = out;
    std::size_t c = 0;
    while (c < chunks) {
        const std::size_t equal_from = c;
        std::uint8_t scratch[chunk];
        if (pb != nullptr) {
            while (c < whole && std::memcmp(a.data() + c * chunk, pb + c * chunk, chunk) == 0) ++c;
        } else {
            while (c < whole && !XorChunk(scratch, a.data() + c * chunk, nullptr, chunk)) ++c;
        }
        if (c == whole && c < chunks &&
            !XorChunk(scratch, a.data() + c * chunk, at_b(c), size_of(c)))
            ++c;
        // Equal chunks at the end need no run.
        if (c == chunks) break;
        std::size_t equal = c - equal_from;
        // Equal chunks beyond what one count holds take runs of their own.
        for (; equal > longest_run; equal -= longest_run, w += 4) {
            PutCount(w, longest_run);
            PutCount(w + 2, 0);
        }
        std::uint8_t* run = w;
        w += 4;
        std::size_t differing = 0;
        while (c < chunks && differing < longest_run &&
               XorChunk(w, a.data() + c * chunk, at_b(c), size_of(c))) {
            w += size_of(c);
            ++c;
            ++differing;
        }
        PutCount(run, equal);
        PutCount(run + 2, differing);
    }
    return static_cast<std::size_t>(w - out);
}

void PackDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                    std::vector<std::uint8_t>& out) {
    out.resize(PackedBound(a.size()));
    out.resize(PackDifference(a, b, out.data()));
}

bool ApplyDifference(std::span<const std::uint8_t> packed, std::span<std::uint8_t> bytes) {
    std::size_t at = 0;
    std::size_t offset = 0;
    while (at < packed.size()) {
        if (packed.size() - at < 4) return false;
        const std::size_t equal = packed[at] | packed[at + 1] << 8;
        const std::size_t differing = packed[at + 2] | packed[at + 3] << 8;
        at += 4;
        offset += equal * chunk;
        if (offset > bytes.size()) return false;
        const std::size_t n = std::min(differing * chunk, bytes.size() - offset);
        if (packed.size() - at < n) return false;
        std::uint8_t* p = bytes.data() + offset;
        const std::uint8_t* d = packed.data() + at;
        for (std::size_t i = 0; i < n; ++i) p[i] ^= d[i];
        at += n;
        offset += n;
    }
    return true;
}

std::size_t PictureRing::Link::Bytes() const {
    return sizeof(Link) + pixels.capacity() + next_pixels.capacity() + palette.capacity() +
           next_palette.capacity();
}

void PictureRing::Add(std::uint64_t refresh, const pc::Picture& picture) {
    if (newest_refresh_ && refresh <= *newest_refresh_) return;
    if (newest_refresh_) {
        Link link;
        link.refresh = *newest_refresh_;
        link.width = newest_.width;
        link.height = newest_.height;
        link.next_width = picture.width;
        link.next_height = picture.height;
        link.whole = newest_.width != picture.width || newest_.height != picture.height;
        // Packed into room kept for it, then copied at the size it came to.
        auto pack = [&](std::span<const std::uint8_t> x, std::span<const std::uint8_t> y,
                        std::vector<std::uint8_t>& into) {
            const std::size_t bound = PackedBound(x.size());
            if (scratch_.size() < bound) scratch_.resize(bound);
            into.assign(scratch_.data(), scratch_.data() + PackDifference(x, y, scratch_.data()));
        };
        if (link.whole) {
            pack(newest_.pixels, {}, link.pixels);
            pack(picture.pixels, {}, link.next_pixels);
        } else {
            pack(newest_.pixels, picture.pixels, link.pixels);
        }
        if (newest_.palette != picture.palette) {
            link.palette = newest_.palette;
            link.next_palette = picture.palette;
        }
        links_bytes_ += link.Bytes();
        links_.push_back(std::move(link));
        // The cursor at the newest is now at the last link.
    }
    newest_refresh_ = refresh;
    newest_ = picture;
    Account();
    while (bytes_ > budget_ && !links_.empty()) {
        links_bytes_ -= links_.front().Bytes();
        links_.pop_front();
        if (cursor_index_) {
            if (*cursor_index_ == 0) {
                cursor_index_.reset();
            } else {
                --*cursor_index_;
            }
        }
        Account();
    }
}

void PictureRing::Account() {
    bytes_ = links_bytes_ + newest_.pixels.capacity() + newest_.palette.capacity() +
             scratch_.capacity() +
             (cursor_index_ ? cursor_.pixels.capacity() + cursor_.palette.capacity() : 0);
}

std::optional<std::uint64_t> PictureRing::Oldest() const {
    if (!links_.empty()) return links_.front().refresh;
    return newest_refresh_;
}

std::optional<std::uint64_t> PictureRing::Newest() const {
    return newest_refresh_;
}

std::size_t PictureRing::Count() const {
    return newest_refresh_ ? links_.size() + 1 : 0;
}

std::optional<std::size_t> PictureRing::IndexOf(std::uint64_t refresh) const {
    if (!newest_refresh_) return std::nullopt;
    if (refresh == *newest_refresh_) return links_.size();
    auto it = std::lower_bound(links_.begin(), links_.end(), refresh,
                               [](const Link& l, std::uint64_t r) { return l.refresh < r; });
    if (it == links_.end() || it->refresh != refresh) return std::nullopt;
    return static_cast<std::size_t>(it - links_.begin());
}

bool PictureRing::Holds(std::uint64_t refresh) const {
    return IndexOf(refresh).has_value();
}

// From the picture at index to + 1 to the one at `to`.
void PictureRing::StepBack(std::size_t to, pc::Picture& p) const {
    const Link& link = links_[to];
    if (link.whole) {
        p.width = link.width;
        p.height = link.height;
        p.pixels.assign(static_cast<std::size_t>(link.width) * link.height, 0);
    }
    ApplyDifference(link.pixels, p.pixels);
    if (!link.palette.empty()) p.palette = link.palette;
}

// From the picture at `from` to the one at from + 1.
void PictureRing::StepForward(std::size_t from, pc::Picture& p) const {
    const Link& link = links_[from];
    if (link.whole) {
        p.width = link.next_width;
        p.height = link.next_height;
        p.pixels.assign(static_cast<std::size_t>(link.next_width) * link.next_height, 0);
        ApplyDifference(link.next_pixels, p.pixels);
    } else {
        ApplyDifference(link.pixels, p.pixels);
    }
    if (!link.next_palette.empty()) p.palette = link.next_palette;
}

bool PictureRing::Get(std::uint64_t refresh, pc::Picture& out) {
    const std::optional<std::size_t> index = IndexOf(refresh);
    if (!index) return false;
    const std::size_t newest = links_.size();
    // Step from the newest or from the cursor, whichever is nearer.
    std::size_t at = newest;
    if (cursor_index_) {
        const std::size_t from_cursor =
            *cursor_index_ > *index ? *cursor_index_ - *index : *index - *cursor_index_;
        if (from_cursor < newest - *index) at = *cursor_index_;
    }
    if (at == newest) cursor_ = newest_;
    for (; at > *index; --at) StepBack(at - 1, cursor_);
    for (; at < *index; ++at) StepForward(at, cursor_);
    cursor_index_ = *index;
    out = cursor_;
    Account();
    return true;
}

void PictureRing::DropAfter(std::uint64_t refresh) {
    if (!newest_refresh_ || refresh >= *newest_refresh_) return;
    pc::Picture kept;
    if (!Get(refresh, kept)) {
        // Nothing held is at or before it.
        if (links_.empty() || refresh < links_.front().refresh) {
            Clear();
            return;
        }
        // The newest held before `refresh` stays.
        auto it = std::upper_bound(links_.begin(), links_.end(), refresh,
                                   [](std::uint64_t r, const Link& l) { return r < l.refresh; });
        refresh = std::prev(it)->refresh;
        Get(refresh, kept);
    }
    const std::size_t index = *IndexOf(refresh);
    while (links_.size() > index) {
        links_bytes_ -= links_.back().Bytes();
        links_.pop_back();
    }
    newest_refresh_ = refresh;
    newest_ = std::move(kept);
    cursor_index_.reset();
    Account();
}

void PictureRing::Clear() {
    links_.clear();
    newest_refresh_.reset();
    newest_ = {};
    cursor_index_.reset();
    cursor_ = {};
    links_bytes_ = 0;
    Account();
}

}  // namespace host::travel
