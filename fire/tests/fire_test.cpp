// fire: the spread, the seed and the two copies against a plain transcription of the
// algorithm, the unchained display, and whole runs of the executable.
#include "fire/fire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/host/files/png_writer.h"
#include "common/pc/calls.h"
#include "common/pc/pc.h"
#include "common/runtime/run_time.h"
#include "common/tests/run_program.h"
#include "common/tests/simd_levels.h"

namespace {

using fire::field_cells;

constexpr int row_96 = 7680, row_97 = 7760, row_98 = 7840, row_99 = 7920;
constexpr std::uint8_t guard = 255;

// The algorithm exactly as written, one cell and one byte at a time, drawing with the
// plain RandomInt; the cells just outside the field read as 0 and the turned copy past
// the field's start is black.
struct Reference {
    std::array<std::uint8_t, field_cells> f{};

    int At(int i) const { return i >= 0 && i < field_cells ? f[i] : 0; }
    void Spread() {
        for (int k = 0; k <= 7839; ++k) {
            const int s = At(k - 1) + At(k) + At(k + 1) + At(k + 79) + At(k + 81) + At(k + 159) +
                          At(k + 160) + At(k + 161);
            const int v = s >> 3;
            f[k] = static_cast<std::uint8_t>(v > 0 ? v - 1 : 0);
        }
    }
    void Set(int i, std::uint8_t v) {
        if (i < field_cells) f[i] = v;
    }
    void Seed() {
        for (int i = 0; i < 80; ++i) {
            f[7760 + i] = static_cast<std::uint8_t>(runtime::RandomIntPlain(256));
            f[7840 + i] = static_cast<std::uint8_t>(runtime::RandomIntPlain(128));
            f[7920 + i] = static_cast<std::uint8_t>(runtime::RandomIntPlain(64));
            const int col = runtime::RandomIntPlain(80);
            const int r = runtime::RandomIntPlain(3);
            Set(80 * (96 + r) + col, 0);
        }
        const int n = runtime::RandomIntPlain(16);
        for (int h = 0; h <= n; ++h) {
            const int a = runtime::RandomIntPlain(80);
            for (int d : {-80, -79, -1, 0, 1, 2, 80, 81}) Set(7840 + a + d, 255);
        }
    }
    void Show(std::uint8_t* video) const {
        for (int i = 0; i < 7520; ++i) video[8480 + i] = f[i];
        for (int d = 0; d <= 7520; ++d) video[d] = f[7520 - d];
        for (int d = 7521; d <= 7999; ++d) video[d] = 0;
    }
};

// The draws of one SeedFire: per column row 97, 98 and 99 heat and the dark cell's
// column and row; then the hot spots' columns (their count less one is drawn first).
struct SeedDraws {
    std::array<std::uint16_t, 80> heat97{}, heat98{}, heat99{}, dark_column{}, dark_row{};
    std::vector<std::uint16_t> spots{0};
};

class FireTest : public ::testing::Test {
protected:
    void SetUp() override {
        fire::Palette = {};
        fire::LastScancode = 0;
        // The field between two hot guard cells: they must never be read as heat or written.
        guarded_.assign(field_cells + 2, 0);
        guarded_.front() = guarded_.back() = guard;
        fire::FireBuffer = guarded_.data() + 1;
    }
    void TearDown() override {
        EXPECT_EQ(guarded_.front(), guard);
        EXPECT_EQ(guarded_.back(), guard);
        fire::FireBuffer = nullptr;
    }

    std::uint8_t* F() { return fire::FireBuffer; }
    void Force(const SeedDraws& d) {
        auto& q = machine.program.forced_draws;
        for (int i = 0; i < 80; ++i)
            for (std::uint16_t v :
                 {d.heat97[i], d.heat98[i], d.heat99[i], d.dark_column[i], d.dark_row[i]})
                q.push_back(v);
        q.push_back(static_cast<std::uint16_t>(d.spots.size() - 1));
        for (std::uint16_t a : d.spots) q.push_back(a);
    }
    std::vector<std::uint8_t> Screen() const {
        pc::Picture picture;
        pc::MakePicture(machine.vga, 1, picture);
        return picture.pixels;
    }
    static std::uint8_t Pixel(const std::vector<std::uint8_t>& screen, int x, int y) {
        return screen[320 * y + x];
    }
    void Frame() {
        fire::SpreadFire();
        fire::SeedFire();
        fire::ShowFire();
    }

    pc::Pc machine;
    std::vector<std::uint8_t> guarded_;
};

// ---- SpreadFire ----

TEST_F(FireTest, SpreadCoolsTheSumOfTheNeighboursBelow) {
    // Cell 4040 (row 50, column 40). Heat in cells that only it reads, so the sum is
    // exactly what is placed; the left neighbour's heat counts as the pass rewrote it.
    constexpr int k = 4040;
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> cells;  // offset from k, heat
        int expected;
    };
    const Case cases[] = {
        {"sum 0", {}, 0},
        {"sum 7", {{1, 7}}, 0},
        {"sum 8", {{79, 8}}, 0},
        {"sum 15", {{81, 10}, {161, 5}}, 0},
        {"sum 16", {{1, 16}}, 1},
        {"sum 23", {{1, 3}, {79, 4}, {81, 6}, {161, 10}}, 1},
        {"sum 24", {{161, 24}}, 2},
        {"sum 1020", {{1, 255}, {79, 255}, {81, 255}, {161, 255}}, 126},
        // These three are read by the left neighbour too, which cools to 14 first.
        {"shared with the left neighbour", {{0, 40}, {159, 20}, {160, 60}}, 15},
        {"left neighbour cooled from 200 to 24 first", {{80, 200}}, 2},
    };
    for (const Case& c : cases) {
        std::memset(F(), 0, field_cells);
        for (auto [offset, heat] : c.cells) F()[k + offset] = static_cast<std::uint8_t>(heat);
        fire::SpreadFire();
        EXPECT_EQ(F()[k], c.expected) << c.what;
    }
}

TEST_F(FireTest, SpreadWorksInPlace) {
    F()[400] = 80;
    fire::SpreadFire();
    const std::pair<int, int> heated[] = {{239, 9}, {240, 10}, {241, 10}, {319, 9},
                                          {321, 9}, {399, 9},  {400, 10}};
    for (int i = 0; i < field_cells; ++i) {
        int expected = 0;
        for (auto [index, heat] : heated)
            if (index == i) expected = heat;
        ASSERT_EQ(F()[i], expected) << "cell " << i;
    }
}

TEST_F(FireTest, SaturatedFieldCoolsAtBothEdgesAndLeavesTheSeedRows) {
    // The left neighbour has always been cooled already, so no cell reads eight 255s
    // and the spread never gives more than 253; the cells outside the field are cold.
    std::memset(F(), 255, field_cells);
    fire::SpreadFire();
    EXPECT_EQ(F()[0], 222);  // (0 + 7 * 255) >> 3, less 1
    EXPECT_EQ(F()[1], 249);  // (222 + 1785) >> 3, less 1
    EXPECT_EQ(F()[2], 253);
    EXPECT_EQ(F()[7839], 221);  // its eighth neighbour, F[8000], is cold
    for (int i = 2; i < 7839; ++i) ASSERT_EQ(F()[i], 253) << i;
    for (int i = 7840; i < field_cells; ++i) ASSERT_EQ(F()[i], 255) << i;
}

// The tuned passes (with every instruction set here) and the plain one in fire.cpp, each
// from the same field, against the test's own transcription: random fields, dense and sparse (where
// the small sums around the cooling edge occur), and fields that stress the edges of the pass: heat
// at the field's first and last cells, at the row ends, only in the seed rows, uniform heat (whose
// every run boundary needs a long correction) and stripes.
TEST_F(FireTest, SpreadMatchesThePlainPassOnRandomAndEdgeFields) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    using Field = std::array<std::uint8_t, field_cells>;
    struct Case {
        std::string what;
        Field field;
    };
    std::vector<Case> cases;
    const auto make = [&](const std::string& what, auto heat) {
        Case c{what, {}};
        for (int i = 0; i < field_cells; ++i) c.field[i] = static_cast<std::uint8_t>(heat(i));
        cases.push_back(c);
    };
    for (int trial = 0; trial < 25; ++trial) {
        make("dense " + std::to_string(trial), [&](int) { return byte(random); });
        make("sparse " + std::to_string(trial), [&](int) { return byte(random) % 20; });
    }
    for (int heat : {0, 7, 8, 9, 16, 64, 128, 255})
        make("uniform " + std::to_string(heat), [&](int) { return heat; });
    make("first and last cells", [](int i) { return i == 0 || i == field_cells - 1 ? 255 : 0; });
    make("row ends", [](int i) { return i % 80 == 0 || i % 80 == 79 ? 255 : 0; });
    make("seed rows only", [&](int i) { return i >= row_97 ? byte(random) : 0; });
    // The tuned passes cut the field into runs of 512 cells and redo each run's start
    // from the run before it; rows of 0 and 25 in turn keep a start cooled from a cold
    // left neighbour one below the true one however far it is redone, beyond their
    // quick redo of a run's first cells.
    for (int period : {512, 980})
        make("cold cells every " + std::to_string(period),
             [period](int i) { return i % period == 0 ? 0 : 255; });
    make("rows of 0 and 25 in turn", [](int i) { return (i / 80) % 2 == 0 ? 0 : 25; });
    make("stripes", [](int i) { return (i / 80) % 2 == 0 ? 255 : 0; });
    make("checkerboard", [](int i) { return (i + i / 80) % 2 == 0 ? 255 : 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reference ref;
        ref.f = c.field;
        ref.Spread();
        std::memcpy(F(), c.field.data(), field_cells);
        fire::SpreadFirePlain();
        ASSERT_EQ(0, std::memcmp(F(), ref.f.data(), field_cells)) << "SpreadFirePlain";
        mode13_test::ForEachSimd([&](frame::Simd) {
            std::memcpy(F(), c.field.data(), field_cells);
            fire::SpreadFire();
            ASSERT_EQ(0, std::memcmp(F(), ref.f.data(), field_cells)) << "SpreadFire";
        });
    }
}

// ---- SeedFire ----

TEST_F(FireTest, SeedFillsTheBottomRowsColumnByColumn) {
    std::memset(F(), 77, field_cells);
    SeedDraws d;
    for (int i = 0; i < 80; ++i) {
        d.heat97[i] = static_cast<std::uint16_t>(3 * i + 1);
        d.heat98[i] = static_cast<std::uint16_t>(1 + (5 * i) % 127);
        d.heat99[i] = static_cast<std::uint16_t>(1 + (7 * i) % 63);
        d.dark_column[i] = static_cast<std::uint16_t>(i);  // row 96, column i
        d.dark_row[i] = 0;
    }
    d.dark_column[0] = 5, d.dark_row[0] = 2;     // row 98 column 5, which column 5 writes later
    d.dark_column[10] = 3, d.dark_row[10] = 2;   // row 98 column 3, already written
    d.dark_column[30] = 30, d.dark_row[30] = 1;  // its own row-97 cell
    d.spots = {40};
    Force(d);
    machine.program.forced_draws.push_back(999);  // must stay undrawn
    const auto draws = machine.program.random_draws;
    fire::SeedFire();
    EXPECT_EQ(machine.program.random_draws - draws, 402u);
    ASSERT_EQ(machine.program.forced_draws.size(), 1u);

    const std::set<int> hot = {7800, 7801, 7879, 7880, 7881, 7882, 7960, 7961};
    for (int i = 0; i < row_96; ++i) ASSERT_EQ(F()[i], 77) << i;
    for (int i = 0; i < 80; ++i) {
        EXPECT_EQ(F()[row_96 + i], (i == 0 || i == 10 || i == 30) ? 77 : 0)
            << "row 96 column " << i;
        const auto at = [&](int index, int expected) {
            EXPECT_EQ(F()[index], hot.count(index) ? 255 : expected) << "cell " << index;
        };
        at(row_97 + i, i == 30 ? 0 : d.heat97[i]);
        at(row_98 + i, i == 3 ? 0 : d.heat98[i]);
        at(row_99 + i, d.heat99[i]);
    }
}

TEST_F(FireTest, HotSpotsWrapAtTheRowEndsAndStopAtTheFieldsEnd) {
    struct Case {
        std::vector<std::uint16_t> spots;
        std::set<int> hot;
    };
    std::set<int> sixteen;
    std::vector<std::uint16_t> sixteen_spots;
    for (std::uint16_t a = 0; a < 80; a += 5) {
        sixteen_spots.push_back(a);
        for (int d : {-80, -79, -1, 0, 1, 2, 80, 81}) sixteen.insert(7840 + a + d);
    }
    const Case cases[] = {
        {{0}, {7760, 7761, 7839, 7840, 7841, 7842, 7920, 7921}},
        {{78}, {7838, 7839, 7917, 7918, 7919, 7920, 7998, 7999}},
        {{79}, {7839, 7840, 7918, 7919, 7920, 7921, 7999}},  // index 8000 dropped
        {{79, 79}, {7839, 7840, 7918, 7919, 7920, 7921, 7999}},
        {sixteen_spots, sixteen},
    };
    for (const Case& c : cases) {
        std::memset(F(), 0, field_cells);
        SeedDraws d;  // cold rows, every dark cell at row 96 column 0
        d.spots = c.spots;
        Force(d);
        const auto draws = machine.program.random_draws;
        fire::SeedFire();
        EXPECT_EQ(machine.program.random_draws - draws, 401u + c.spots.size());
        EXPECT_TRUE(machine.program.forced_draws.empty());
        for (int i = 0; i < field_cells; ++i)
            ASSERT_EQ(F()[i], c.hot.count(i) ? 255 : 0)
                << "cell " << i << " first spot " << c.spots[0];
    }
}

// ---- ShowFire and the display ----

TEST_F(FireTest, UnchainedModeFromTheMode13Registers) {
    frame::SetVideoMode(0x13);
    const pc::VgaRegisters mode13 = machine.vga.registers;
    machine.vga.memory.fill(0x33);
    fire::SetUnchainedMode();
    const pc::VgaRegisters& r = machine.vga.registers;
    EXPECT_EQ(machine.vga.mode, pc::VideoMode::Graphics320x200);
    EXPECT_EQ(machine.vga.Layout(), pc::DisplayLayout::Unchained);
    EXPECT_EQ(r.memory_mode, (mode13.memory_mode & ~0x08) | 0x04);
    EXPECT_EQ(r.underline_location, mode13.underline_location & ~0x40);
    EXPECT_EQ(r.mode_control, mode13.mode_control | 0x40);
    EXPECT_EQ(r.map_mask, 0x0F);
    // Any other register written would have been reported, and fail the test.
    EXPECT_TRUE(std::all_of(machine.vga.memory.begin(), machine.vga.memory.end(),
                            [](auto b) { return b == 0; }));
}

TEST_F(FireTest, ShowPutsTheFieldUprightBelowAndTurnedOverAbove) {
    fire::SetUnchainedMode();
    for (int k = 0; k < field_cells; ++k)
        F()[k] = static_cast<std::uint8_t>((k * 37 + (k / 80) * 11 + 1) & 0xFF);
    std::uint8_t* video = machine.vga.memory.data();
    std::memset(video, 0x5A, 65536);
    fire::ShowFire();
    for (int i = 8000; i < 8480; ++i) ASSERT_EQ(video[i], 0x5A) << "rows 100-105 are never written";
    for (int i = 16000; i < 65536; ++i) ASSERT_EQ(video[i], 0x5A) << "nothing past the 200 rows";

    const auto screen = Screen();
    const auto cell = [&](int row, int column) { return F()[80 * row + column]; };
    for (int x = 0; x < 320; ++x) {
        const int b = x / 4;
        for (int r = 0; r < 94; ++r)
            ASSERT_EQ(Pixel(screen, x, 106 + r), cell(r, b)) << x << "," << 106 + r;
        for (int r = 0; r < 94; ++r)
            ASSERT_EQ(Pixel(screen, x, r), b == 0 ? cell(94 - r, 0) : cell(93 - r, 80 - b))
                << x << "," << r;
        ASSERT_EQ(Pixel(screen, x, 94), b == 0 ? cell(0, 0) : 0) << x;
        for (int y = 95; y < 100; ++y) ASSERT_EQ(Pixel(screen, x, y), 0) << x << "," << y;
    }
}

// Every byte of video memory the same from both, over bytes the copies must not touch.
TEST_F(FireTest, ShowMatchesThePlainCopies) {
    fire::SetUnchainedMode();
    std::mt19937 random(11);
    std::uint8_t* video = machine.vga.memory.data();
    for (int trial = 0; trial < 10; ++trial) {
        for (int k = 0; k < field_cells; ++k) F()[k] = static_cast<std::uint8_t>(random());
        std::memset(video, 0x5A, 65536);
        fire::ShowFirePlain();
        const std::vector<std::uint8_t> plain(video, video + 65536);
        mode13_test::ForEachSimd([&](frame::Simd) {
            std::memset(video, 0x5A, 65536);
            fire::ShowFire();
            ASSERT_EQ(0, std::memcmp(video, plain.data(), 65536)) << "trial " << trial;
        });
    }
}

TEST_F(FireTest, HeatReachesTheShownRowsInTheThirdFrameAndNeverRows100To105) {
    fire::SetUnchainedMode();
    const auto shown_rows_cold = [&](const std::vector<std::uint8_t>& s, int first, int last) {
        return std::all_of(s.begin() + 320 * first, s.begin() + 320 * (last + 1),
                           [](auto c) { return c == 0; });
    };
    // The hottest seeds the draws allow: the earliest heat can do no better.
    SeedDraws hottest;
    hottest.heat97.fill(255), hottest.heat98.fill(127), hottest.heat99.fill(63);
    hottest.spots.clear();
    for (std::uint16_t a = 0; a < 80; a += 5) hottest.spots.push_back(a);
    for (int frame = 1; frame <= 60; ++frame) {
        Force(hottest);
        Frame();
        const auto s = Screen();
        ASSERT_TRUE(shown_rows_cold(s, 100, 105)) << "frame " << frame;
        if (frame <= 2) {
            ASSERT_TRUE(shown_rows_cold(s, 0, 199)) << "frame " << frame;
            ASSERT_TRUE(std::all_of(F(), F() + 7520, [](auto c) { return c == 0; }))
                << "frame " << frame;
        } else if (frame == 3) {
            EXPECT_FALSE(shown_rows_cold(s, 199, 199)) << "buffer row 93 at the bottom";
            EXPECT_FALSE(shown_rows_cold(s, 0, 0)) << "and turned over at the top";
        }
    }
    EXPECT_FALSE(shown_rows_cold(Screen(), 150, 150)) << "the fire has risen";
}

// ---- the palette ----

TEST_F(FireTest, PaletteIsABlueTriangleOfPeriod128) {
    frame::SetVideoMode(0x13);
    fire::BuildFirePalette();
    const std::pair<int, int> blues[] = {{0, 0},    {1, 1},    {62, 62},  {63, 63}, {64, 63},
                                         {65, 62},  {100, 27}, {127, 0},  {128, 0}, {129, 1},
                                         {191, 63}, {192, 63}, {200, 55}, {254, 1}, {255, 0}};
    for (auto [colour, blue] : blues) EXPECT_EQ(fire::Palette[3 * colour + 2], blue) << colour;
    for (int k = 0; k < 256; ++k) {
        ASSERT_EQ(fire::Palette[3 * k], 0) << k;
        ASSERT_EQ(fire::Palette[3 * k + 1], 0) << k;
        ASSERT_EQ(fire::Palette[3 * k + 2], fire::Palette[3 * ((k + 128) % 256) + 2]) << k;
    }
    EXPECT_TRUE(
        std::equal(fire::Palette.begin(), fire::Palette.end(), machine.vga.dac.colours.begin()))
        << "uploaded from colour 0";
}

// ---- against the plain algorithm over many frames ----

TEST_F(FireTest, FramesMatchThePlainAlgorithmWithForcedDraws) {
    fire::SetUnchainedMode();
    mode13_test::ForEachSimd([&](frame::Simd) {
        std::memset(F(), 0, field_cells);
        Reference ref;
        std::vector<std::uint8_t> video(16000);
        std::mt19937 random(2024);
        const auto draw = [&](int bound) {
            return static_cast<std::uint16_t>(random() % static_cast<unsigned>(bound));
        };
        for (int frame = 1; frame <= 300; ++frame) {
            SeedDraws d;
            for (int i = 0; i < 80; ++i) {
                d.heat97[i] = draw(256), d.heat98[i] = draw(128), d.heat99[i] = draw(64);
                d.dark_column[i] = draw(80), d.dark_row[i] = draw(3);
            }
            d.spots.resize(static_cast<std::size_t>(draw(16)) + 1);
            for (auto& a : d.spots)
                a = frame % 7 == 0 ? 79 : draw(80);  // often the one at the field's end
            Force(d);
            Frame();
            Force(d);
            ref.Spread();
            ref.Seed();
            ref.Show(video.data());
            ASSERT_EQ(0, std::memcmp(F(), ref.f.data(), field_cells)) << "frame " << frame;
            ASSERT_EQ(0, std::memcmp(machine.vga.memory.data(), video.data(), 8000))
                << "frame " << frame;
            ASSERT_EQ(0, std::memcmp(machine.vga.memory.data() + 8480, video.data() + 8480, 7520))
                << "frame " << frame;
        }
    });
}

// A thousand frames from each of two seeds, with every instruction set.
TEST_F(FireTest, FramesMatchThePlainAlgorithmWithSeededDraws) {
    fire::SetUnchainedMode();
    mode13_test::ForEachSimd([&](frame::Simd) {
        for (std::uint32_t seed : {1u, 0x1234567u}) {
            std::memset(F(), 0, field_cells);
            Reference ref;
            std::vector<std::uint8_t> video(16000);
            machine.program.random_state = seed;
            for (int frame = 1; frame <= 1000; ++frame) {
                const std::uint64_t state = machine.program.random_state;
                const std::uint64_t draws = machine.program.random_draws;
                Frame();
                const std::uint64_t after = machine.program.random_state;
                const std::uint64_t frame_draws = machine.program.random_draws - draws;
                machine.program.random_state = state;
                machine.program.random_draws = draws;
                ref.Spread();
                ref.Seed();
                ref.Show(video.data());
                ASSERT_EQ(machine.program.random_state, after);
                ASSERT_EQ(machine.program.random_draws - draws, frame_draws);
                ASSERT_GE(frame_draws, 402u);
                ASSERT_LE(frame_draws, 417u);
                ASSERT_EQ(0, std::memcmp(F(), ref.f.data(), field_cells)) << "frame " << frame;
                ASSERT_EQ(0, std::memcmp(machine.vga.memory.data(), video.data(), 8000))
                    << "frame " << frame;
            }
        }
    });
}

// ---- the program ----

struct ProgramRun {
    int status = -1;
    std::uint64_t draws = 0;
};

ProgramRun RunProgramUntilEsc(pc::Pc& machine, std::uint64_t esc_refresh) {
    pc::InputEvent esc;
    esc.time_us = pc::RetraceStartUs(esc_refresh);
    esc.kind = pc::InputKind::KeyDown;
    esc.scancode = 1;
    machine.Post(esc);
    ProgramRun run;
    try {
        fire::Program();
    } catch (const pc::ProgramEnd& end) {
        run.status = end.status;
    }
    run.draws = machine.program.random_draws;
    return run;
}

// What the display showed at each refresh, and the random draws made by then.
struct Shown : pc::HostLink {
    std::vector<pc::Picture> pictures;
    std::vector<std::uint64_t> draws;
    void PictureTaken(std::uint64_t, const pc::Display& display) override {
        pictures.push_back(display.Take());
        draws.push_back(pc::Pc::Current().program.random_draws);
    }
};

TEST_F(FireTest, EscEndsInTextModeWithTheBufferFreedAndTheKeyLeftToTheBios) {
    fire::FireBuffer = nullptr;
    const std::uint32_t heap = machine.program.heap_free;
    Shown shown;
    machine.Attach(&shown);
    const ProgramRun run = RunProgramUntilEsc(machine, 10);
    machine.Attach(nullptr);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(machine.vga.mode, pc::VideoMode::Text80x25);
    EXPECT_EQ(machine.program.heap_free, heap);
    EXPECT_EQ(fire::FireBuffer, nullptr);
    EXPECT_EQ(fire::LastScancode, 1);
    // One frame per refresh: the first before picture 1, and the one that read Esc,
    // which refresh 10 shows while the BIOS sets text mode.
    EXPECT_EQ(machine.Now(), pc::RetraceStartUs(10) + pc::mode_set_us);
    ASSERT_EQ(shown.pictures.size(), 10u);
    EXPECT_EQ(shown.pictures.back().width, 320);
    EXPECT_EQ(shown.draws.back(), run.draws) << "the last frame drawn is shown";
    EXPECT_NE(shown.pictures[9].pixels, shown.pictures[8].pixels);
    EXPECT_GE(run.draws, 11u * 402u);
    EXPECT_LE(run.draws, 11u * 417u);
    const auto key = machine.bios.keyboard.Peek();
    ASSERT_TRUE(key.has_value()) << "the keyboard interrupt stayed on";
    EXPECT_EQ(*key >> 8, 1);
}

// The program's own frames against the refreshes: the random numbers each refresh saw
// drawn, for a run of `refreshes`. A frame's seed draws 402 to 417 of them.
struct FramePace : pc::HostLink {
    std::uint64_t refreshes = 0;
    std::vector<std::uint64_t> draws_per_refresh;
    std::uint64_t draws_before = 0;
    void PictureTaken(std::uint64_t refresh, const pc::Display&) override {
        const std::uint64_t draws = pc::Pc::Current().program.random_draws;
        draws_per_refresh.push_back(draws - draws_before);
        draws_before = draws;
        if (refresh >= refreshes) throw pc::ProgramEnd{0};
    }
};

// At the port, a press and release that both fall between two reads are missed: the
// port keeps the last byte the keyboard sent.
TEST_F(FireTest, AnEscPressedAndReleasedBetweenTwoReadsIsMissed) {
    fire::FireBuffer = nullptr;
    FramePace pace;
    pace.refreshes = 30;
    machine.Attach(&pace);
    for (auto kind : {pc::InputKind::KeyDown, pc::InputKind::KeyUp})
        machine.Post({.time_us = pc::RetraceStartUs(10) + 3000, .kind = kind, .scancode = 1});
    int status = -1;
    try {
        fire::Program();
    } catch (const pc::ProgramEnd& end) {
        status = end.status;
    }
    machine.Attach(nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(machine.PicturesTaken(), 30u) << "it went on";
    EXPECT_EQ(fire::LastScancode, 0x81);
}

// A key held with the keyboard's typematic repeats, thirty a second for five seconds,
// changes nothing the port shows after its first make code: fire still computes one
// frame per refresh.
TEST_F(FireTest, AKeyHeldKeepsOneFramePerRefresh) {
    fire::FireBuffer = nullptr;
    FramePace pace;
    pace.refreshes = 6 * 70;
    machine.Attach(&pace);
    for (pc::Micros t = 500'000; t < 5'500'000; t += 33'333)
        machine.Post({.time_us = t, .kind = pc::InputKind::KeyDown, .scancode = 0x1E});
    try {
        fire::Program();
    } catch (const pc::ProgramEnd&) {
    }
    machine.Attach(nullptr);
    ASSERT_EQ(pace.draws_per_refresh.size(), pace.refreshes);
    // The press itself is news to the port and is seen at once, a frame early.
    std::size_t pressed = 1;
    while (pc::PictureTimeUs(pressed + 1) < 500'000) ++pressed;
    for (std::size_t k = 1; k < pace.draws_per_refresh.size(); ++k) {
        const std::uint64_t frames = k == pressed ? 2 : 1;
        EXPECT_GE(pace.draws_per_refresh[k], frames * 402u) << "refresh " << k + 1;
        EXPECT_LE(pace.draws_per_refresh[k], frames * 417u) << "refresh " << k + 1;
    }
}

TEST_F(FireTest, FailedAllocationEndsWith203BeforeTheModeChanges) {
    fire::FireBuffer = nullptr;
    machine.program.heap_free = field_cells - 1;
    const ProgramRun run = RunProgramUntilEsc(machine, 3);
    EXPECT_EQ(run.status, 203);
    EXPECT_EQ(machine.vga.mode, pc::VideoMode::Text80x25);
    EXPECT_EQ(machine.bios.video_mode, 0x03);
}

// ---- whole runs of the executable ----

const std::string fire_binary = MODE13_BINARY_DIR "/fire/fire";

using FireRun = testing_support::HeadlessRun;

FireRun RunFire(const std::string& name, const std::string& script,
                const std::vector<std::string>& extra = {}) {
    return testing_support::RunHeadless(fire_binary, "fire_" + name, script, extra);
}

TEST(FireRuns, EscEndsTheRunAndThePicturesShowTheFireTwiceInBlue) {
    FireRun run = RunFire("esc", "@120 key down Esc\n");
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    // Refresh 120 shows the frame whose read of the port saw Esc, then text mode comes.
    ASSERT_EQ(run.pictures.size(), 120u);
    EXPECT_NE(run.pictures[119].pixels, run.pictures[118].pixels);
    for (std::size_t k = 0; k < run.pictures.size(); ++k) {
        const pc::Picture& p = run.pictures[k];
        ASSERT_EQ(p.width, 320);
        ASSERT_EQ(p.height, 200);
        for (int c = 0; c < 256; ++c) {
            const int m = c % 128;
            ASSERT_EQ(p.palette[3 * c], 0);
            ASSERT_EQ(p.palette[3 * c + 1], 0);
            ASSERT_EQ(p.palette[3 * c + 2],
                      pc::Expand6(static_cast<std::uint8_t>(m < 64 ? m : 127 - m)))
                << c;
        }
        const auto at = [&](int x, int y) { return p.pixels[320 * y + x]; };
        // Upper row y, byte b >= 1 is buffer row 93 - y, column 80 - b, shown upright
        // on row 199 - y; byte 0 is buffer row 94 - y, column 0, shown on row 200 - y.
        for (int y = 0; y < 94; ++y)
            for (int x = 0; x < 320; ++x) {
                if (x < 4 && y == 0) continue;
                const int upright = x < 4 ? at(x, 200 - y) : at(4 * (80 - x / 4) + x % 4, 199 - y);
                ASSERT_EQ(at(x, y), upright)
                    << "turned over, refresh " << k + 1 << " at " << x << "," << y;
            }
        for (int y = 94; y < 106; ++y)
            for (int x = y == 94 ? 4 : 0; x < 320; ++x)
                ASSERT_EQ(at(x, y), 0) << "refresh " << k + 1;
    }
    // The heat shows from the third frame, which is refresh 2's picture, and rises.
    const auto lit = [](const pc::Picture& p, int first_row, int last_row) {
        return std::count_if(p.pixels.begin() + 320 * first_row,
                             p.pixels.begin() + 320 * (last_row + 1),
                             [](auto c) { return c != 0; });
    };
    EXPECT_EQ(lit(run.pictures[0], 0, 199), 0);
    const pc::Picture& last = run.pictures.back();
    EXPECT_GT(lit(last, 190, 199), 320 * 10 / 2) << "fire along the bottom";
    EXPECT_GT(lit(last, 0, 9), 320 * 10 / 2) << "and along the top";
    EXPECT_LT(lit(last, 106, 115), lit(last, 190, 199)) << "fading as it rises";
}

TEST(FireRuns, OnlyAnEscThatIsDownWhenThePortIsReadEndsTheRun) {
    struct Case {
        const char* name;
        const char* script;
    };
    for (const Case& c :
         {Case{"release", "@5 key up Esc\n"}, Case{"other_key", "@5 key down Enter\n"}}) {
        FireRun run = RunFire(c.name, c.script, {"--frames", "30"});
        EXPECT_EQ(run.result.status, 0) << c.name << ": " << run.result.err;
        EXPECT_EQ(run.pictures.size(), 30u) << c.name;
        EXPECT_NE(run.result.err.find("refresh 30"), std::string::npos) << c.name;
    }
}

// The host holds a press for the PC one refresh, so a tap of no length from a script
// (or automation) still ends the run: fire reads its port every refresh.
TEST(FireRuns, ATapShorterThanARefreshReachesTheProgram) {
    FireRun run = RunFire("short_tap", "@5 key down Esc\n@5 key up Esc\n", {"--frames", "30"});
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_LT(run.pictures.size(), 10u);
    EXPECT_EQ(run.result.err.find("refresh 30"), std::string::npos) << run.result.err;
}

// A key held, with the keyboard's typematic repeats thirty a second, keeps fire at one
// frame a refresh: each picture is the one it shows for the same key held without
// repeats (a repeat that woke its poll would draw a frame ahead of them). The press
// and the release themselves are news to the port, in both runs alike.
TEST(FireRuns, AKeyHeldKeepsOneFramePerRefresh) {
    std::string repeating = "@500ms key down A\n";
    for (int ms = 1000; ms < 5000; ms += 33)
        repeating += "@" + std::to_string(ms) + "ms key down A\n";
    repeating += "@5000ms key up A\n";
    const FireRun held = RunFire("held_key", repeating, {"--frames", "420"});
    const FireRun once =
        RunFire("held_key_once", "@500ms key down A\n@5000ms key up A\n", {"--frames", "420"});
    ASSERT_EQ(held.result.status, 0) << held.result.err;
    ASSERT_EQ(held.pictures.size(), 420u);
    ASSERT_EQ(once.pictures.size(), 420u);
    for (std::size_t k = 0; k < held.pictures.size(); ++k)
        ASSERT_TRUE(held.pictures[k] == once.pictures[k]) << "refresh " << k + 1;
}

TEST(FireRuns, HeapTooSmallForTheFieldEndsWith203) {
    EXPECT_EQ(RunFire("heap_small", "", {"--heap", "7999", "--frames", "5"}).result.status, 203);
    FireRun exact = RunFire("heap_exact", "", {"--heap", "8000", "--frames", "3"});
    EXPECT_EQ(exact.result.status, 0);
    EXPECT_EQ(exact.pictures.size(), 3u);
}

}  // namespace
