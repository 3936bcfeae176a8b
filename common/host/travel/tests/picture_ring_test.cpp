// The ring of pictures just shown: every picture it holds comes back exactly, in any
// order; still and slightly changed pictures cost little; the oldest go first when it
// is full; a run that goes on differently from a refresh drops what came after it.
#include "common/host/travel/picture_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace {

using host::travel::ApplyDifference;
using host::travel::PackDifference;
using host::travel::PictureRing;

pc::Picture Graphics(std::uint8_t fill) {
    pc::Picture p;
    p.width = 320;
    p.height = 200;
    p.pixels.assign(64000, fill);
    p.palette.assign(768, 0);
    for (std::size_t i = 0; i < 768; ++i) p.palette[i] = static_cast<std::uint8_t>(i * 7);
    return p;
}

pc::Picture Text() {
    pc::Picture p;
    p.width = 720;
    p.height = 400;
    p.pixels.assign(720 * 400, 0);
    for (std::size_t i = 0; i < p.pixels.size(); i += 9) p.pixels[i] = 7;
    p.palette.assign(48, 170);
    return p;
}

struct Sequence {
    const char* name;
    std::function<pc::Picture(int k)> picture;
    // At most this much a picture, besides the newest.
    std::size_t bytes_each;
};

const Sequence sequences[] = {
    {"a still picture", [](int) { return Graphics(9); }, 200},
    {"a pointer moving over it",
     [](int k) {
         pc::Picture p = Graphics(9);
         for (int y = 0; y < 19; ++y)
             for (int x = 0; x < 16; ++x) p.pixels[(40 + y + k) * 320 + 100 + x + 2 * k] = 15;
         return p;
     },
     2 * 19 * 32 + 200},
    {"everything changing",
     [](int k) {
         pc::Picture p = Graphics(0);
         std::mt19937 random(static_cast<unsigned>(k));
         for (auto& b : p.pixels) b = static_cast<std::uint8_t>(random());
         return p;
     },
     64000 + 64000 / 16 * 4 / 2},
    {"the colours fading",
     [](int k) {
         pc::Picture p = Graphics(9);
         for (auto& c : p.palette) c = static_cast<std::uint8_t>(c * (40 - k) / 40);
         return p;
     },
     2 * 768 + 200},
    {"text mode between graphics",
     [](int k) { return k % 10 < 5 ? Graphics(static_cast<std::uint8_t>(k / 10)) : Text(); },
     2 * 720 * 400},
};

TEST(PictureRing, EveryPictureComesBackExactlyInAnyOrder) {
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        PictureRing ring(1u << 30);
        std::vector<pc::Picture> added;
        for (int k = 0; k < 40; ++k) {
            added.push_back(s.picture(k));
            ring.Add(static_cast<std::uint64_t>(100 + k), added.back());
        }
        ASSERT_EQ(ring.Count(), 40u);
        EXPECT_EQ(ring.Oldest(), 100u);
        EXPECT_EQ(ring.Newest(), 139u);
        std::vector<int> order(40);
        for (int k = 0; k < 40; ++k) order[static_cast<std::size_t>(k)] = k;
        // Back one at a time from the newest, forward again, then at random.
        std::vector<int> visits(order.rbegin(), order.rend());
        visits.insert(visits.end(), order.begin(), order.end());
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        visits.insert(visits.end(), order.begin(), order.end());
        for (int k : visits) {
            pc::Picture got;
            ASSERT_TRUE(ring.Get(static_cast<std::uint64_t>(100 + k), got)) << k;
            ASSERT_TRUE(got == added[static_cast<std::size_t>(k)]) << "refresh " << 100 + k;
        }
        // The newest whole, the one read last, the room to pack the next in, and the
        // differences.
        const std::size_t newest = added.back().pixels.size() + added.back().palette.size();
        EXPECT_LE(ring.Bytes(), 2 * newest + host::travel::PackedBound(newest) + 40 * s.bytes_each)
            << ring.Bytes();
        pc::Picture none;
        EXPECT_FALSE(ring.Get(99, none));
        EXPECT_FALSE(ring.Get(140, none));
    }
}

TEST(PictureRing, TheOldestGoWhenItIsFull) {
    const std::size_t budget = 20 * 64000;
    PictureRing ring(budget);
    std::vector<pc::Picture> added;
    for (int k = 0; k < 100; ++k) {
        added.push_back(sequences[2].picture(k));
        ring.Add(static_cast<std::uint64_t>(k + 1), added.back());
        EXPECT_LE(ring.Bytes(), budget) << k;
    }
    ASSERT_GT(ring.Count(), 5u);
    ASSERT_LT(ring.Count(), 21u);
    EXPECT_EQ(*ring.Newest(), 100u);
    EXPECT_EQ(*ring.Oldest(), 100u - ring.Count() + 1);
    for (std::uint64_t r = *ring.Oldest(); r <= 100; ++r) {
        pc::Picture got;
        ASSERT_TRUE(ring.Get(r, got));
        EXPECT_TRUE(got == added[r - 1]) << r;
    }
    EXPECT_FALSE(ring.Holds(*ring.Oldest() - 1));
}

TEST(PictureRing, GoingOnDifferentlyFromARefreshDropsWhatCameAfterIt) {
    PictureRing ring(1u << 30);
    for (int k = 1; k <= 30; ++k) ring.Add(static_cast<std::uint64_t>(k), sequences[1].picture(k));
    pc::Picture got;
    ASSERT_TRUE(ring.Get(25, got));
    ring.DropAfter(12);
    EXPECT_EQ(*ring.Newest(), 12u);
    EXPECT_FALSE(ring.Holds(13));
    ring.Add(13, Text());
    ASSERT_TRUE(ring.Get(13, got));
    EXPECT_TRUE(got == Text());
    ASSERT_TRUE(ring.Get(12, got));
    EXPECT_TRUE(got == sequences[1].picture(12));
    ASSERT_TRUE(ring.Get(1, got));
    EXPECT_TRUE(got == sequences[1].picture(1));
    // Refreshes that were not added are not held; dropping before them all empties it.
    ring.Add(20, Graphics(1));
    EXPECT_FALSE(ring.Holds(17));
    ring.DropAfter(0);
    EXPECT_EQ(ring.Count(), 0u);
}

TEST(PictureRing, DifferencesOfAnySizeGoBothWays) {
    std::mt19937 random(3);
    // Sizes that are no multiple of a chunk, and one with runs longer than a count holds.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{17},
                             std::size_t{33}, std::size_t{64000}, std::size_t{16 * 70000 + 5}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> a(size), b(size);
        for (std::size_t i = 0; i < size; ++i) {
            a[i] = static_cast<std::uint8_t>(random());
            // Long equal stretches, and the last byte changed.
            b[i] = (i / 4096) % 3 == 0 ? static_cast<std::uint8_t>(random()) : a[i];
        }
        if (size > 0) b[size - 1] = static_cast<std::uint8_t>(a[size - 1] + 1);
        std::vector<std::uint8_t> packed;
        PackDifference(a, b, packed);
        std::vector<std::uint8_t> x = b;
        ASSERT_TRUE(ApplyDifference(packed, x));
        EXPECT_EQ(x, a);
        ASSERT_TRUE(ApplyDifference(packed, x));
        EXPECT_EQ(x, b);
        // From zeros: the bytes themselves.
        PackDifference(a, {}, packed);
        std::vector<std::uint8_t> z(size, 0);
        ASSERT_TRUE(ApplyDifference(packed, z));
        EXPECT_EQ(z, a);
        if (!packed.empty()) {
            packed.pop_back();
            EXPECT_FALSE(ApplyDifference(packed, z)) << "a packing cut short is refused";
        }
    }
    // Equal stretches longer than a run's count holds, before and between changes.
    std::vector<std::uint8_t> a(16 * 200000, 5), b = a;
    b[16 * 140000] = 6;
    b.back() = 7;
    std::vector<std::uint8_t> packed;
    PackDifference(a, b, packed);
    EXPECT_LT(packed.size(), 64u);
    ASSERT_TRUE(ApplyDifference(packed, b));
    EXPECT_EQ(b, a);
}

}  // namespace
