// Unit tests of spin's routines on a freshly powered-on PC.
#include "spin/spin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common/pc/calls.h"
#include "common/pc/pc.h"
#include "common/tests/simd_levels.h"
#include "common/tests/unmodelled_check.h"
#include "spin/tests/reference.h"

namespace {

using spin::Controls;
using spin::Key;

constexpr pc::Micros second_us = 1'000'000;

// The demo's state is thread-local and outlives each test's PC, so it is put back by hand before
// every test. WorkBuffer is set to 0 without a call to free it: the old segment belonged to a
// machine that is already gone, and StartPicture allocates only when it reads 0.
void ResetDemo() {
    for (auto& k : spin::KeyState) k.store(spin::key_up);
    spin::TickCounter.store(spin::tick_counter_at_load);
    spin::SavedKeyboardVector = {};
    spin::SavedTimerVector = {};
    spin::SavedUserTickVector = {};
    spin::WorkBuffer = 0;
    spin::ControlState = spin::initial_controls;
    spin::ProjectedPoints = {};
}

// Stands in for the host: it gathers the program's standard output in one string and notes the
// display mode once per refresh, so a test can count how many refreshes showed graphics.
struct OutputCapture : pc::HostLink {
    std::string out;
    std::vector<pc::VideoMode> modes;  // the display mode at each refresh
    void StandardOutput(std::string_view bytes) override { out += bytes; }
    void PictureTaken(std::uint64_t, const pc::Display&) override {
        modes.push_back(pc::Pc::Current().vga.mode);
    }
};

// Gives each test its own PC with the demo's state reset and the capture attached. Tests post
// input events ahead of time, then either run the whole program or call single routines and
// advance the PC's clock themselves.
class SpinTest : public ::testing::Test {
protected:
    // capture_ is declared after pc_ and so is built after it; attaching in the body, not in the
    // initialiser list, hands the PC a finished object.
    explicit SpinTest(const pc::PcConfig& config = {}) : pc_(config) {
        ResetDemo();
        pc_.Attach(&capture_);
    }
    // Members are destroyed in reverse order, capture_ before pc_, so the PC must let go of the
    // pointer first.
    ~SpinTest() override { pc_.Attach(nullptr); }

    // The time is absolute PC time in microseconds, not a delay. With extended set, the code
    // arrives behind the 0xE0 prefix, as the grey keys send it.
    void PostKey(pc::Micros t, Key key, bool down, bool extended = false) {
        pc::InputEvent e;
        e.time_us = t;
        e.kind = down ? pc::InputKind::KeyDown : pc::InputKind::KeyUp;
        e.scancode = static_cast<std::uint8_t>(key);
        e.extended = extended;
        pc_.Post(e);
    }
    void PostQuit(pc::Micros t) {
        pc::InputEvent e;
        e.time_us = t;
        e.kind = pc::InputKind::Quit;
        pc_.Post(e);
    }
    // The program finishes by throwing pc::ProgramEnd, which carries the exit status. An ordinary
    // return gives -1, so a test that expects status 0 fails on it.
    static int RunProgram() {
        try {
            spin::Program();
        } catch (const pc::ProgramEnd& end) {
            return end.status;
        }
        return -1;
    }
    // A cleared work block (allocated once a test) and no point on the screen.
    void StartPicture() {
        if (spin::WorkBuffer == 0) spin::AllocateWorkBuffer();
        spin::ClearWorkBuffer();
        // ResetDemo leaves the points at (0, 0), which is on the screen and would be plotted; (-1,
        // -1) is rejected by PlotPoints, so a test lights only the points it sets.
        for (auto& p : spin::ProjectedPoints) p = {-1, -1};
    }
    // The low six bits hold the brightness; the top two hold the quadrant's colour bank and would
    // distort sums and comparisons.
    static int Intensity(int row, int column) { return spin::Picture()[row * 320 + column] & 0x3F; }
    static bool InMarkArea(int row, int column) { return row >= 195 && column >= 308; }
    // The corner mark is written back by every filter pass, so including it would keep the sum
    // from ever reaching 0.
    static int IntensitySumOutsideMark() {
        int sum = 0;
        for (int r = 0; r < 200; ++r) {
            for (int c = 0; c < 320; ++c) {
                if (!InMarkArea(r, c)) sum += Intensity(r, c);
            }
        }
        return sum;
    }

    pc::Pc pc_;
    OutputCapture capture_;
};

// ---- rotation and projection ----

constexpr int point_lid_knob_top = 401;  // (0, 0, 98)
// The second solid starts at index 80, after 16 profiles of 5 points; 83 is the fourth entry of
// its first profile.
constexpr int point_body_side = 83;      // (100, 0, -15)
// The last tube starts at index 369 with 4 stations a step, so 386 = 369 + 4 * 4 + 1 is step 4 of
// its second station, the end given as (171, 64).
constexpr int point_spout_tip = 386;     // (171, 0, 64)
constexpr int point_handle = 263;        // its Y-rotation sum at angle 240 is -1

// Compares the integer point table with the real-number construction index by index, so the order
// of the points is checked along with their positions. Each coordinate may be off by up to 2; the
// few points listed below must match exactly.
TEST_F(SpinTest, ModelFollowsItsConstructions) {
    const auto exact = spin_reference::ExactModel();
    ASSERT_EQ(exact.size(), spin::ModelPoints.size());
    for (std::size_t i = 0; i < exact.size(); ++i) {
        const spin::ModelPoint& p = spin::ModelPoints[i];
        EXPECT_LE(std::abs(p.x - exact[i].x), 2.0) << "point " << i;
        EXPECT_LE(std::abs(p.y - exact[i].y), 2.0) << "point " << i;
        EXPECT_LE(std::abs(p.z - exact[i].z), 2.0) << "point " << i;
        // This bound keeps the projection's divisor away from zero: at the nearest distance, 256,
        // a point 184 towards the viewer still leaves about -72.
        EXPECT_LT(std::hypot(p.x, p.y, p.z), 184.0) << "point " << i;
    }
    const std::vector<std::pair<int, spin::ModelPoint>> telling{
        {0, {70, 0, 60}},    {5, {65, -27, 60}},    {80, {84, 0, 40}}, {211, {0, 0, -60}},
        {257, {-80, 0, 41}}, {267, {-78, -11, 47}}, {401, {0, 0, 98}}, {529, {60, 26, 60}},
    };
    // The indices fall on places where an error of order would show: 80 and 257 open new solids,
    // 211 is the single centre point after the first three profile points from 208, and 401 is the
    // top point placed before its profiles.
    for (const auto& [index, point] : telling)
        EXPECT_EQ(spin::ModelPoints[index], point) << "point " << index;
    EXPECT_EQ(spin::ModelPoints[point_body_side], (spin::ModelPoint{100, 0, -15}));
    EXPECT_EQ(spin::ModelPoints[point_spout_tip], (spin::ModelPoint{171, 0, 64}));
}

TEST_F(SpinTest, SineTableIsRoundedSine) {
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(spin::SineTable[k],
                  std::lround(256.0 * std::sin(2.0 * 3.14159265358979323846 * k / 256.0)))
            << k;
    // 256 * sin(1/256 turn) is 6.28, which rounds to 6. The peak of 256 at entry 64 makes an
    // unrotated axis exact, since multiplying by 256 and flooring by 256 loses nothing.
    EXPECT_EQ(spin::SineTable[1], 6);
    EXPECT_EQ(spin::SineTable[16], 98);
    EXPECT_EQ(spin::SineTable[32], 181);
    EXPECT_EQ(spin::SineTable[64], 256);
    EXPECT_EQ(spin::SineTable[192], -256);
}

// Each case sets angles and distance, transforms the whole model and looks at one point whose
// position can be worked out by hand.
TEST_F(SpinTest, ProjectionOfKnownPoints) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 3> angle;
        std::int16_t distance;
        int point;
        spin::ScreenPoint expected;
    };
    // For the quarter turn about X, (0, 0, 98) becomes y = -98, z = 0, so the row offset is -98 *
    // 256 / -512 = 49. For the turn about Z, x = 171 becomes y, w is 64 - 512 = -448, and 43776 /
    // -448 = -97 gives row 3. At distance 256, 25600 / -271 = -94 gives column 66.
    const Case cases[] = {
        {"at rest, left of centre", {0, 0, 0}, 512, point_body_side, {100, 112}},
        {"at rest, on the axis", {0, 0, 0}, 512, point_lid_knob_top, {100, 160}},
        {"quarter turn about X", {64, 0, 0}, 512, point_lid_knob_top, {149, 160}},
        {"quarter turn about Z", {0, 0, 64}, 512, point_spout_tip, {3, 160}},
        {"nearest distance", {0, 0, 0}, 256, point_body_side, {100, 66}},
        {"farthest distance", {0, 0, 0}, 4112, point_body_side, {100, 154}},
        // sin 255 = -6 and cos 255 = entry 63 = 256: x2 = -588 >> 8 = -3, w = -414.
        {"angle 255 about Y", {0, 255, 0}, 512, point_lid_knob_top, {100, 161}},
        // z2's sum is -1 and shifts to -1: w = -513 gives row 103; 0 would give 104.
        {"negative sum floors", {0, 240, 0}, 512, point_handle, {103, 216}},
    };
    for (const Case& c : cases) {
        spin::ControlState = spin::initial_controls;
        spin::ControlState.Angle = c.angle;
        spin::ControlState.Distance = c.distance;
        spin::TransformPoints();
        EXPECT_EQ(spin::ProjectedPoints[c.point], c.expected) << c.name;
    }
    // The handle point's case really is a stage sum of -1.
    const spin::ModelPoint h = spin::ModelPoints[point_handle];
    const std::int32_t z1 = h.z;  // no X rotation
    // The point has x = -104 and z = 43, and the table gives 237 for the cosine and -98 for the
    // sine: 43 * 237 - 104 * 98 = 10191 - 10192 = -1. If the model or the sine table changes, this
    // check tells that the case above no longer covers the floor of a negative sum.
    EXPECT_EQ(z1 * spin::SineTable[(240 + 64) % 256] - h.x * spin::SineTable[240], -1);
}

TEST_F(SpinTest, TransformAgreesWithPlainTranscription) {
    // Every angle on every axis, mixed angles, both distance limits and wrapped centres.
    for (int a = 0; a < 256; ++a) {
        // Axes 0 to 2 turn one angle alone; the fourth pass turns all three at once, each at a
        // different rate, so that the order of the rotations matters.
        for (int axis = 0; axis < 4; ++axis) {
            Controls c = spin::initial_controls;
            if (axis < 3) {
                c.Angle[axis] = static_cast<std::uint8_t>(a);
            } else {
                c.Angle = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a * 3),
                           static_cast<std::uint8_t>(255 - a)};
            }
            // Runs from 256 in steps of 16 up to 4128, one step beyond farthest_distance.
            c.Distance = static_cast<std::int16_t>(256 + 16 * (a % 243));
            // Odd angles put the row centre near the top of the 16-bit range, where adding a
            // positive offset wraps: 32760 + 49 becomes -32727. Both versions must wrap alike. The
            // column centre sits near the bottom of the range unless the angle is a multiple of 3.
            c.RowCentre = static_cast<std::int16_t>(a % 2 ? 32760 : -300 + a);
            c.ColumnCentre = static_cast<std::int16_t>(a % 3 ? -32765 : 160 + a);
            spin::ControlState = c;
            spin::TransformPoints();
            ASSERT_EQ(spin::ProjectedPoints, spin_reference::Transform(c))
                << "angle " << a << " axis " << axis;
        }
    }
}

// ---- frame composition ----

TEST_F(SpinTest, OnePointGlowsAndDiesWithinFourFrames) {
    // Follows one dash through the filter: first the exact pattern it leaves, then the total
    // brightness as it dies away with nothing new plotted.
    StartPicture();
    spin::ProjectedPoints[0] = {100, 160};
    spin::PlotPoints();
    spin::GlowFilter();
    // Odd columns average their four diagonal neighbours, even ones those left, right, above and
    // below, and fractions are dropped. The first value is 63 / 4 = 15. Its right neighbour gets
    // (15 + 63) / 4 = 19, because it already reads the 15 just written, and the dash's own first
    // pixel gets (4 + 63 + 19) / 4 = 21.
    const int expected[4][4] = {{15, 19, 15, 3}, {4, 21, 5, 2}, {5, 6, 5, 1}, {1, 1, 1, 0}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(Intensity(99 + r, 159 + c), expected[r][c]) << r << "," << c;
    }
    // The dash sits where the four quadrants meet, at row 100 and column 160, so four nearby
    // pixels show all four bank values.
    EXPECT_EQ(spin::Picture()[99 * 320 + 159], 0x40 + 15);  // top-left bank
    EXPECT_EQ(spin::Picture()[100 * 320 + 160], 21);        // bottom-right keeps bank 0
    EXPECT_EQ(spin::Picture()[99 * 320 + 160], 0x80 + 19);
    EXPECT_EQ(spin::Picture()[101 * 320 + 159], 0xC0 + 5);
    std::vector<int> sums{IntensitySumOutsideMark()};
    // Moves the point off the screen, so the later frames only spread and dim what is already
    // there.
    spin::ProjectedPoints[0] = {-1, -1};
    for (int frame = 0; frame < 4; ++frame) {
        spin::PlotPoints();
        spin::GlowFilter();
        sums.push_back(IntensitySumOutsideMark());
    }
    // 104 is the sum of the sixteen values checked above, so the first frame lit nothing outside
    // that block.
    EXPECT_EQ(sums, (std::vector<int>{104, 77, 44, 18, 0}));
}

// Plots a single point at, on and far beyond each edge, including both ends of the 16-bit range.
TEST_F(SpinTest, PlotBounds) {
    struct Case {
        spin::ScreenPoint point;
        bool drawn;
    };
    const Case cases[] = {
        {{0, 0}, true},      {{199, 318}, true},  {{120, 318}, true}, {{120, 319}, false},
        {{-1, 100}, false},  {{200, 100}, false}, {{120, -1}, false}, {{-32768, -32768}, false},
        {{32767, 5}, false}, {{5, 32767}, false},
    };
    for (const Case& c : cases) {
        StartPicture();
        spin::ProjectedPoints[7] = c.point;
        spin::PlotPoints();
        const std::uint8_t* pic = spin::Picture();
        // Counts over the whole 64 KB block, not just the 64000 picture bytes, so a dash written
        // below the picture is caught too.
        const int written = static_cast<int>(std::count(pic, pic + 65536, std::uint8_t{0x3F}));
        // A point is drawn as both its pixels or not at all. Column 319 is refused because the
        // second pixel would fall on the next row.
        EXPECT_EQ(written, c.drawn ? 2 : 0) << c.point.row << "," << c.point.column;
        if (c.drawn) {
            EXPECT_EQ(pic[c.point.row * 320 + c.point.column], 0x3F);
            EXPECT_EQ(pic[c.point.row * 320 + c.point.column + 1], 0x3F);
        }
        spin::FreeWorkBuffer();
    }
}

TEST_F(SpinTest, EdgeRowsStayBlackApartFromTheMark) {
    StartPicture();
    int i = 0;
    for (int row : {0, 1, 198, 199}) {
        // Columns 0 to 318 in steps of 6 give 54 points a row, 216 in all, well within the 530
        // slots.
        for (int column = 0; column < 319; column += 6)
            spin::ProjectedPoints[i++] = {static_cast<std::int16_t>(row),
                                          static_cast<std::int16_t>(column)};
    }
    spin::PlotPoints();
    spin::GlowFilter();
    for (int row : {0, 1, 198, 199}) {
        for (int c = 0; c < 320; ++c) {
            if (!InMarkArea(row, c)) {
                EXPECT_EQ(Intensity(row, c), 0) << row << "," << c;
            }
        }
    }
    for (int r = 0; r < 5; ++r) {
        // The mark is compared as whole bytes, since the filter stores it after the bank bits are
        // added and its values must come through unchanged.
        for (int c = 0; c < 12; ++c)
            EXPECT_EQ(spin::Picture()[(195 + r) * 320 + 308 + c], spin::CornerMark[r * 12 + c]);
    }
    // Row 198 shows only as glow in row 197; row 199 leaves nothing at all.
    StartPicture();
    // Row 197 reads the row below it, so a dash in row 198 glows there: 63 / 4 = 15 on either
    // side, (15 + 63) / 4 = 19 between them, and 15 / 4 = 3 at the right. Only row 198 could pick
    // up the light of row 199, and row 198 itself ends black.
    spin::ProjectedPoints[0] = {198, 100};
    spin::ProjectedPoints[1] = {199, 40};
    spin::PlotPoints();
    spin::GlowFilter();
    EXPECT_EQ(Intensity(197, 99), 15);
    EXPECT_EQ(Intensity(197, 100), 19);
    EXPECT_EQ(Intensity(197, 101), 15);
    EXPECT_EQ(Intensity(197, 102), 3);
    // The total equals the four values just checked, so neither dash left light anywhere else
    // outside the mark.
    EXPECT_EQ(IntensitySumOutsideMark(), 15 + 19 + 15 + 3);
}

// Many frames of a moving cloud, frame by frame the same as the plain transcription
// with every instruction set; along the way, every pixel whose four neighbours read the
// same value keeps it.
TEST_F(SpinTest, FramesAgreeWithPlainTranscription) {
    mode13_test::ForEachSimd([&](frame::Simd) {
        StartPicture();
        // As large as the work block, so that the comparison also covers the bytes after the
        // picture. The two pictures are never copied from one another inside the loop: a
        // difference in one frame would be carried into the next.
        std::vector<std::uint8_t> expected(65536, 0);
        Controls c = spin::initial_controls;
        c.Step = {1, -2, 3};
        int equal_neighbour_pixels = 0;
        for (int frame = 0; frame < 400; ++frame) {
            // Wander over and off the screen, and near and far.
            c.RowCentre = static_cast<std::int16_t>(100 + (frame % 160) - 80);
            // The column centre runs from -140 to 457 and the row centre from 20 to 179, so the
            // cloud is cut by the edges or leaves the screen altogether in some frames. The factor
            // 7 makes the centre jump instead of drifting.
            c.ColumnCentre = static_cast<std::int16_t>(160 + 3 * ((frame * 7) % 200) - 300);
            c.Distance = static_cast<std::int16_t>(256 + 16 * ((frame * 5) % 120));
            for (int a = 0; a < 3; ++a)
                c.Angle[a] = static_cast<std::uint8_t>(c.Angle[a] + c.Step[a]);
            spin::ControlState = c;
            spin::TransformPoints();
            const auto points = spin_reference::Transform(c);
            ASSERT_EQ(spin::ProjectedPoints, points) << "frame " << frame;
            spin::PlotPoints();
            spin_reference::Plot(points, expected.data());
            // Rebuilds what the filter starts from: the plotted picture without bank bits, with
            // the mark's area and the first two rows black. It has to be taken before the filter
            // runs, because the filter overwrites the picture in place.
            std::vector<std::uint8_t> before(expected.begin(), expected.begin() + 64000);
            for (auto& b : before) b &= 0x3F;
            for (int r = 195; r < 200; ++r)
                std::fill_n(before.begin() + r * 320 + 308, 12, std::uint8_t{0});
            std::fill_n(before.begin(), 640, std::uint8_t{0});
            spin::GlowFilter();
            spin::GlowFilterPlain(expected.data());
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), spin::Picture()))
                << "frame " << frame;
            const std::uint8_t* after = spin::Picture();
            // Rows above the mark, whose neighbours the mark never replaces.
            for (int p = 640; p < 194 * 320; ++p) {
                // The filter goes from low offsets to high, so a neighbour before p has already
                // been rewritten and is read from the result, while a later one still has its old
                // value.
                auto value = [&](int q) { return q < p ? after[q] & 0x3F : before[q]; };
                // Even offsets use left, right, above and below; odd ones use the four diagonals.
                // For 640 that is 639, 641, 320 and 960; for 641 it is 320, 322, 960 and 962.
                const int n[4] = {p % 2 == 0 ? p - 1 : p - 321, p % 2 == 0 ? p + 1 : p - 319,
                                  p % 2 == 0 ? p - 320 : p + 319, p % 2 == 0 ? p + 320 : p + 321};
                const int v = value(n[0]);
                // Black surroundings are left out, as they cover much of the picture and would
                // satisfy the rule without showing anything.
                if (v == 0 || value(n[1]) != v || value(n[2]) != v || value(n[3]) != v) continue;
                ++equal_neighbour_pixels;
                EXPECT_EQ(after[p] & 0x3F, v) << "frame " << frame << " offset " << p;
            }
        }
        // Guards against a check that never ran: at least one lit pixel must have had four equal
        // neighbours.
        EXPECT_GT(equal_neighbour_pixels, 0);
    });
}

// Pictures no frame of the demo makes: every byte value anywhere, bank bits included,
// the largest sums (no lane may carry into the next), and patterns that tell even
// columns from odd and the pixels the filter has already rewritten from the rest.
TEST_F(SpinTest, GlowFilterMatchesThePlainFilterOnAnyPicture) {
    StartPicture();
    // The constant seed gives the same random pictures on every run, so a failure can be repeated.
    std::mt19937 random(5);
    const auto byte = [](int v) { return static_cast<std::uint8_t>(v); };
    struct Case {
        std::string what;
        int pictures;
        std::function<std::uint8_t(int row, int column)> pixel;
    };
    // The full-brightness pictures give the largest sum, 4 * 63 = 252, which only just fits a
    // byte; with 0xFF the bank bits must be masked off first or the sum would overflow.
    const Case cases[] = {
        {"random", 4, [&](int, int) { return byte(static_cast<int>(random() & 0xFF)); }},
        {"random intensities", 4, [&](int, int) { return byte(static_cast<int>(random() & 63)); }},
        {"all 0xFF", 1, [&](int, int) { return byte(0xFF); }},
        {"all 0x3F", 1, [&](int, int) { return byte(0x3F); }},
        {"odd columns lit", 1, [&](int, int c) { return byte(c % 2 ? 0x3F : 0); }},
        {"even columns lit", 1, [&](int, int c) { return byte(c % 2 ? 0 : 0xFF); }},
        {"checkerboard", 1, [&](int r, int c) { return byte((r + c) % 2 ? 0x3F : 0xC0); }},
        {"row ends", 1, [&](int, int c) { return byte(c == 0 || c == 319 ? 0x3F : 0); }},
        {"ramp", 1, [&](int r, int c) { return byte((r * 7 + c * 3) & 0xFF); }},
    };
    std::vector<std::uint8_t> plain(65536);
    for (const Case& c : cases) {
        for (int n = 0; n < c.pictures; ++n) {
            std::uint8_t* pic = spin::Picture();
            for (int r = 0; r < 200; ++r)
                for (int column = 0; column < 320; ++column)
                    pic[r * 320 + column] = c.pixel(r, column);
            std::copy(pic, pic + 65536, plain.begin());
            // Both filters work in place, so the starting picture is kept and copied back before
            // each instruction set runs. The plain result is computed once and serves them all.
            const std::vector<std::uint8_t> start = plain;
            spin::GlowFilterPlain(plain.data());
            mode13_test::ForEachSimd([&](frame::Simd) {
                std::copy(start.begin(), start.end(), spin::Picture());
                spin::GlowFilter();
                ASSERT_TRUE(std::equal(plain.begin(), plain.end(), spin::Picture()))
                    << c.what << ", picture " << n;
            });
        }
    }
}

TEST_F(SpinTest, PaletteRamps) {
    // q and k are the darker curves a bank uses for its weaker components. Like the main ramp they
    // start at 0 and end at 63, so a bank's hue shows in the middle and fades to black and white
    // at the ends.
    const std::array<int, 64> q{0,  0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  3,  3,  3,  4,
                                4,  5,  6,  6,  7,  7,  8,  9,  10, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 25, 26, 27, 28, 30, 31, 33, 34, 35,
                                37, 38, 40, 42, 43, 45, 47, 48, 50, 52, 54, 55, 57, 59, 61, 63};
    const std::array<int, 64> k{0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,
                                1,  1,  2,  2,  2,  3,  3,  3,  4,  4,  5,  5,  6,  6,  7,  8,
                                9,  9,  10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 22, 23, 25, 27,
                                28, 30, 32, 34, 36, 38, 40, 42, 45, 47, 49, 52, 55, 57, 60, 63};
    auto colour = [](int index, int component) {
        return static_cast<int>(spin::Palette[index * 3 + component]);
    };
    for (int i = 0; i < 64; ++i) {
        // The main ramp skips 1 and catches up in the middle: 1 gives 2, 31 gives 32, and 32 gives
        // 32 again.
        const int l = i == 0 ? 0 : i < 32 ? i + 1 : i;
        EXPECT_EQ(colour(i, 0), l) << i;
        EXPECT_EQ(colour(i, 1), q[i]) << i;
        EXPECT_EQ(colour(i, 2), l) << i;
        // The index is bank * 64 + intensity, which is why the filter can choose a quadrant's
        // colour by setting the top two bits. The banks differ in which component takes which
        // curve; the last uses three different ones.
        EXPECT_EQ(colour(64 + i, 0), l) << i;
        EXPECT_EQ(colour(64 + i, 1), l) << i;
        EXPECT_EQ(colour(64 + i, 2), q[i]) << i;
        EXPECT_EQ(colour(128 + i, 0), q[i]) << i;
        EXPECT_EQ(colour(128 + i, 1), l) << i;
        EXPECT_EQ(colour(128 + i, 2), l) << i;
        EXPECT_EQ(colour(192 + i, 0), k[i]) << i;
        EXPECT_EQ(colour(192 + i, 1), q[i]) << i;
        EXPECT_EQ(colour(192 + i, 2), l) << i;
    }
    // L has no 1 and 32 twice; every bank runs from black to white.
    for (int i = 0; i < 64; ++i) EXPECT_NE(colour(i, 0), 1);
    EXPECT_EQ(colour(31, 0), 32);
    EXPECT_EQ(colour(32, 0), 32);
    using Rgb = std::array<int, 3>;
    auto rgb = [&](int index) { return Rgb{colour(index, 0), colour(index, 1), colour(index, 2)}; };
    EXPECT_EQ(rgb(32), (Rgb{32, 17, 32}));
    EXPECT_EQ(rgb(96), (Rgb{32, 32, 17}));
    EXPECT_EQ(rgb(160), (Rgb{17, 32, 32}));
    EXPECT_EQ(rgb(224), (Rgb{9, 17, 32}));
    // This is the colour of the corner mark's one dim pixel, whose byte is 0x0F.
    EXPECT_EQ(rgb(0x0F), (Rgb{16, 4, 16}));
    for (int bank = 0; bank < 4; ++bank) {
        EXPECT_EQ(rgb(bank * 64), (Rgb{0, 0, 0}));
        EXPECT_EQ(rgb(bank * 64 + 63), (Rgb{63, 63, 63}));
    }
}

TEST_F(SpinTest, CornerMarkIsWhiteOnBlackWithOneDimPixel) {
    int lit = 0, dim = 0;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 12; ++c) {
            const std::uint8_t b = spin::CornerMark[r * 12 + c];
            const bool white = (b & 0x3F) == 0x3F, black = (b & 0x3F) == 0;
            // Compared as a whole byte, so the dim pixel must be in bank 0. It is counted and
            // skipped here because it is neither black nor white and would fail the check below.
            if (b == 0x0F) {
                ++dim;
                EXPECT_EQ(r, 4);
                EXPECT_GE(c, 8);
                EXPECT_LE(c, 10);
                continue;
            }
            EXPECT_TRUE(white || black) << r << "," << c;
            // The twelve columns are three groups of four, and the last column of each group is an
            // empty gap.
            if (c % 4 == 3) {
                EXPECT_TRUE(black) << "gap column " << c;
            }
            lit += white;
        }
    }
    EXPECT_EQ(dim, 1);
    EXPECT_GT(lit, 15);
    for (int r = 0; r < 200; ++r) EXPECT_EQ(spin::RowOffsets[r], r * 320);
}

// ---- controls ----

struct Held {
    // An empty list means that no key is held for those frames.
    std::vector<Key> keys;
    int frames;
};
// One scripted run of UpdateControls: the state and tick counter to start from, how far the
// counter falls after each frame, the keys held in each phase, and the complete state expected at
// the end.
struct ControlCase {
    const char* name;
    Controls start;
    std::uint32_t ticks_at_start;
    std::uint32_t ticks_per_frame;
    std::vector<Held> phases;
    Controls expected;
};

// Starts from the initial controls, so a case names only the fields that differ. It takes a plain
// function pointer, which a lambda converts to only when it captures nothing; the constant `load`
// needs no capture.
Controls With(void (*change)(Controls&)) {
    Controls c = spin::initial_controls;
    change(c);
    return c;
}

constexpr std::uint32_t load = spin::tick_counter_at_load;

TEST_F(SpinTest, ControlsFollowHeldKeys) {
    // Where both distance keys are held, minus acts before plus. At 256 minus is refused and plus
    // gives 272; at 4112 minus gives 4096 and plus brings it back. The other order would give 256
    // and 4096.
    const ControlCase cases[] = {
        {"Insert starts X at once",
         spin::initial_controls,
         load,
         14,
         {{{Key::Insert}, 1}},
         With([](Controls& c) {
             // The angle is still 0 here: a frame adds the step it started with, so a rotation
             // started in one frame first shows in the next.
             c.Step[0] = 1;
             c.NextToggle[0] = load - 256;
         })},
        // Frame k reads t = -1 - 14 (k - 1); the second act needs t <= -257, frame 20.
        {"held Insert waits 256 ticks",
         spin::initial_controls,
         load,
         14,
         {{{Key::Insert}, 19}},
         With([](Controls& c) {
             c.Step[0] = 1;
             // 19 frames with the first one still at rest make 18 turns of 1.
             c.Angle[0] = 18;
             c.NextToggle[0] = load - 256;
         })},
        {"held Insert reverses after 256 ticks",
         spin::initial_controls,
         load,
         14,
         {{{Key::Insert}, 20}},
         With([](Controls& c) {
             c.Step[0] = -1;
             c.Angle[0] = 19;
             // Frame 20 reads load - 19 * 14 = load - 266, and the next act is timed from that
             // reading, not from the moment it became due.
             c.NextToggle[0] = load - 266 - 256;
         })},
        {"Home and Page Up start Y and Z",
         spin::initial_controls,
         load,
         14,
         {{{Key::Home, Key::PageUp}, 2}},
         With([](Controls& c) {
             c.Step = {0, 1, 1};
             c.Angle = {0, 1, 1};
             c.NextToggle = {0, load - 256, load - 256};
         })},
        {"Insert with Delete stays stopped",
         spin::initial_controls,
         load,
         14,
         {{{Key::Insert, Key::Delete}, 1}},
         With([](Controls& c) { c.NextToggle[0] = load - 256; })},
        {"End and Page Down stop Y and Z",
         With([](Controls& c) {
             c.Step = {2, -3, 4};
         }),
         load,
         14,
         {{{Key::End, Key::PageDown}, 1}},
         With([](Controls& c) {
             c.Step = {2, 0, 0};
             // The keys stop Y and Z only after this frame's old steps were added: -3 wraps to
             // 253, and Z still gains 4.
             c.Angle = {2, 253, 4};
         })},
        {"reversal keeps the speed",
         With([](Controls& c) {
             c.Step[0] = 2;
             c.Speed[0] = 2;
         }),
         load,
         300,
         {{{Key::Insert}, 1}, {{}, 1}, {{Key::Delete}, 1}, {{Key::Insert}, 1}},
         With([](Controls& c) {
             c.Step[0] = 2;
             c.Speed[0] = 2;
             c.Angle[0] = 254;  // +2, -2, -2, then stopped
             // Three frames of 300 ticks lie before the second Insert. As 300 exceeds the spacing
             // of 256, each press acts in its first frame.
             c.NextToggle[0] = load - 900 - 256;
         })},
        {"speed key while reversed stores a negative speed",
         With([](Controls& c) { c.Step[0] = -1; }),
         load,
         300,
         {{{Key::F3}, 1}, {{Key::Delete}, 1}, {{Key::Insert}, 1}},
         With([](Controls& c) {
             c.Step[0] = -3;
             c.Speed[0] = -3;
             // Frame 1 turns by the old -1, frame 2 by the new -3, and frame 3 starts at rest. The
             // restart then takes up the stored speed with its sign, so X turns backwards again.
             c.Angle[0] = 256 - 1 - 3;
             c.NextToggle[0] = load - 600 - 256;
         })},
        {"speed key while stopped stores a positive speed",
         With([](Controls& c) { c.Speed[1] = -3; }),
         load,
         14,
         {{{Key::F6}, 1}},
         With([](Controls& c) { c.Speed[1] = 2; })},
        {"highest speed key wins",
         With([](Controls& c) {
             c.Step = {1, 0, -1};
         }),
         load,
         14,
         {{{Key::F1, Key::F4, Key::F6, Key::F5, Key::F9, Key::F12}, 1}},
         With([](Controls& c) {
             c.Step = {4, 0, -4};
             c.Speed = {4, 2, -4};
             // The angles move by the steps held before the keys were read, 1, 0 and -1, not by
             // the new 4 and -4.
             c.Angle = {1, 0, 255};
         })},
        {"F10 and F11 are Z speeds 2 and 3",
         With([](Controls& c) { c.Step[2] = 1; }),
         load,
         14,
         {{{Key::F10}, 1}, {{Key::F11}, 1}},
         With([](Controls& c) {
             c.Step[2] = 3;
             c.Speed[2] = 3;
             // The first frame adds the old step 1 and the second the 2 set by F10; the 3 set by
             // F11 has not turned anything yet.
             c.Angle[2] = 3;
         })},
        {"keypad minus stops at 256",
         spin::initial_controls,
         load,
         14,
         {{{Key::KeypadMinus}, 17}},
         With([](Controls& c) { c.Distance = 256; })},
        {"keypad plus stops at 4112",
         With([](Controls& c) { c.Distance = 4096; }),
         load,
         14,
         {{{Key::KeypadPlus}, 2}},
         With([](Controls& c) { c.Distance = 4112; })},
        {"both distance keys at 512",
         spin::initial_controls,
         load,
         14,
         {{{Key::KeypadMinus, Key::KeypadPlus}, 3}},
         spin::initial_controls},
        {"both distance keys at 256",
         With([](Controls& c) { c.Distance = 256; }),
         load,
         14,
         {{{Key::KeypadMinus, Key::KeypadPlus}, 1}},
         With([](Controls& c) { c.Distance = 272; })},
        {"both distance keys at 4112",
         With([](Controls& c) { c.Distance = 4112; }),
         load,
         14,
         {{{Key::KeypadMinus, Key::KeypadPlus}, 1}},
         With([](Controls& c) { c.Distance = 4112; })},
        {"Up 25 frames reaches row 0",
         spin::initial_controls,
         load,
         14,
         {{{Key::Up}, 25}},
         With([](Controls& c) { c.RowCentre = 0; })},
        {"Down, Left, Right",
         spin::initial_controls,
         load,
         14,
         {{{Key::Down, Key::Left}, 3}, {{Key::Left, Key::Right}, 2}},
         With([](Controls& c) {
             // Three frames of Down add 3 * 4 rows and three of Left take off 3 * 4 columns; in
             // the last two frames Left and Right cancel out.
             c.RowCentre = 112;
             c.ColumnCentre = 148;
         })},
        {"centres wrap",
         With([](Controls& c) {
             c.ColumnCentre = 32766;
             c.RowCentre = -32767;
         }),
         load,
         14,
         {{{Key::Right, Key::Up}, 1}},
         With([](Controls& c) {
             // 32766 + 4 = 32770 is 65536 too high and becomes -32766; -32767 - 4 = -32771 becomes
             // 32765.
             c.ColumnCentre = -32766;
             c.RowCentre = 32765;
         })},
        {"angle wraps below 0",
         With([](Controls& c) { c.Step[1] = -1; }),
         load,
         14,
         {{{}, 1}},
         With([](Controls& c) {
             c.Step[1] = -1;
             c.Angle[1] = 255;
         })},
        // Compared as a signed difference: -16 lies 32 ticks after 16, not before it.
        {"tick counter across zero",
         With([](Controls& c) { c.NextToggle[0] = 0xFFFFFFF0; }),
         16,
         8,
         {{{Key::Insert}, 4}},
         With([](Controls& c) { c.NextToggle[0] = 0xFFFFFFF0; })},
        {"tick counter across zero, then acts",
         With([](Controls& c) { c.NextToggle[0] = 0xFFFFFFF0; }),
         16,
         8,
         {{{Key::Insert}, 5}},
         With([](Controls& c) {
             c.Step[0] = 1;
             // The first four frames read 16, 8, 0 and -8. The fifth reads -16, which is
             // 0xFFFFFFF0 and exactly the time set, so equality is enough to act.
             c.NextToggle[0] = 0xFFFFFFF0 - 256;
         })},
        {"main keyboard plus and minus do nothing",
         spin::initial_controls,
         load,
         14,
         {{{static_cast<Key>(0x0C), static_cast<Key>(0x0D)}, 3}},
         spin::initial_controls},
    };
    for (const ControlCase& c : cases) {
        spin::ControlState = c.start;
        spin::TickCounter.store(c.ticks_at_start);
        for (const Held& phase : c.phases) {
            // Everything is released first, so a phase holds just its own keys and none from the
            // phase or case before.
            for (auto& k : spin::KeyState) k.store(spin::key_up);
            for (Key k : phase.keys) spin::KeyState[static_cast<int>(k)].store(spin::key_down);
            for (int f = 0; f < phase.frames; ++f) {
                spin::UpdateControls();
                // The counter falls after the update, so the first frame reads ticks_at_start
                // itself. No handlers are installed here, and nothing else moves the counter.
                spin::TickCounter.fetch_sub(c.ticks_per_frame);
            }
        }
        const Controls& got = spin::ControlState;
        EXPECT_EQ(got, c.expected)
            << c.name << ": step " << int(got.Step[0]) << " " << int(got.Step[1]) << " "
            << int(got.Step[2]) << ", speed " << int(got.Speed[0]) << " " << int(got.Speed[1])
            << " " << int(got.Speed[2]) << ", angle " << int(got.Angle[0]) << " "
            << int(got.Angle[1]) << " " << int(got.Angle[2]) << ", distance " << got.Distance
            << ", centre " << got.RowCentre << "," << got.ColumnCentre << ", next "
            << got.NextToggle[0] << " " << got.NextToggle[1] << " " << got.NextToggle[2];
    }
}

// ---- handlers ----

TEST_F(SpinTest, KeyboardHandlerKeepsOneBytePerKey) {
    spin::KeyState[0x52].store(spin::key_down);  // install marks every key up again
    spin::InstallHandlers();
    EXPECT_TRUE(std::all_of(spin::KeyState.begin(), spin::KeyState.end(),
                            [](auto& k) { return k.load() == 1; }));
    const pc::Micros t = pc_.Now();
    // Each event is posted for a later time, and the clock is then run 500 microseconds past it,
    // so the interrupt has been handled when the table is read.
    PostKey(t + 1000, Key::Insert, true);
    pc_.WaitUntil(t + 1500);
    EXPECT_TRUE(spin::KeyIsDown(Key::Insert));
    PostKey(t + 2000, Key::Insert, true);  // a typematic repeat
    pc_.WaitUntil(t + 2500);
    EXPECT_TRUE(spin::KeyIsDown(Key::Insert));
    PostKey(t + 3000, Key::Insert, false);
    pc_.WaitUntil(t + 3500);
    EXPECT_FALSE(spin::KeyIsDown(Key::Insert));

    // Grey Home arrives behind 0xE0 and lands on keypad Home's entry; releasing
    // either marks the key up.
    PostKey(t + 4000, Key::Home, true, true);
    pc_.WaitUntil(t + 4500);
    EXPECT_TRUE(spin::KeyIsDown(Key::Home));
    // 0x60 is the prefix 0xE0 without its top bit: the prefix must not be recorded as a key going
    // down.
    EXPECT_EQ(spin::KeyState[0x60].load(), spin::key_up);
    PostKey(t + 5000, Key::Home, true, false);
    PostKey(t + 6000, Key::Home, false, true);
    pc_.WaitUntil(t + 6500);
    EXPECT_FALSE(spin::KeyIsDown(Key::Home));
    PostKey(t + 7000, Key::Enter, true, true);  // grey Enter
    pc_.WaitUntil(t + 7500);
    EXPECT_TRUE(spin::KeyIsDown(Key::Enter));
    // Nothing reached the BIOS.
    EXPECT_TRUE(pc_.bios.keyboard.Empty());
    EXPECT_EQ(pc_.bios.keyboard.shift_flags, 0);
    spin::RestoreHandlers();
}

TEST_F(SpinTest, TimerCountsAThousandASecondAndStopsTheBiosClock) {
    // A recognisable value in the user tick vector, so that a restore from a constant instead of
    // the saved vector would show.
    const pc::FarPointer hook{0x1234, 0x5678};
    pc_.VectorTable()[0x1C] = hook;
    const std::array<pc::FarPointer, 3> before{pc_.VectorTable()[8], pc_.VectorTable()[9],
                                               pc_.VectorTable()[0x1C]};
    spin::InstallHandlers();
    EXPECT_EQ(pc_.pit.divisor, 1193u);
    EXPECT_NE(pc_.VectorTable()[8], before[0]);
    EXPECT_NE(pc_.VectorTable()[9], before[1]);
    EXPECT_NE(pc_.VectorTable()[0x1C], before[2]);
    EXPECT_EQ(spin::SavedUserTickVector, hook);
    const std::uint32_t bios_ticks = pc_.bios.timer_ticks;
    pc_.WaitUntil(pc_.Now() + 3 * second_us);
    // The counter falls, so the load value minus the reading gives the ticks gone by. At 1193182 /
    // 1193 = 1000.15 Hz three seconds make 3000.46, hence 3000 or 3001.
    const std::uint32_t fallen = spin::tick_counter_at_load - spin::TickCounter.load();
    EXPECT_GE(fallen, 3000u);
    EXPECT_LE(fallen, 3001u);
    EXPECT_EQ(pc_.bios.timer_ticks, bios_ticks);
    spin::RestoreHandlers();
    EXPECT_EQ(pc_.VectorTable()[8], before[0]);
    EXPECT_EQ(pc_.VectorTable()[9], before[1]);
    EXPECT_EQ(pc_.VectorTable()[0x1C], before[2]);
    // The BIOS divisor is written as 0, which the timer counts as 65536.
    EXPECT_EQ(pc_.pit.divisor, 65536u);
    // The BIOS clock runs again at 18.2 Hz, and the counter keeps its value.
    const std::uint32_t counter = spin::TickCounter.load();
    pc_.WaitUntil(pc_.Now() + second_us);
    EXPECT_NEAR(static_cast<double>(pc_.bios.timer_ticks - bios_ticks), 18.2, 1.0);
    // With its vector restored the demo no longer sees the interrupts, so the last reading stays.
    EXPECT_EQ(spin::TickCounter.load(), counter);
    // The BIOS's int 8 calls the restored hook, which points at no code of this PC.
    testing_support::ExpectUnmodelledReports(1);
}

// ---- the program ----

TEST_F(SpinTest, HelpScreenShowsTheTextAndWaitsForEnter) {
    PostKey(100'000, Key::Esc, true);  // Esc on the help screen does nothing
    PostKey(200'000, Key::Esc, false);
    // Enter is never pressed, so only this event ends the wait on the help screen.
    PostQuit(2 * second_us);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(pc_.vga.mode, pc::VideoMode::Text80x25);
    EXPECT_EQ(capture_.out, std::string(spin::HelpText.data(), spin::help_text_length));
    EXPECT_EQ(spin::HelpText[spin::help_text_length], '$');
    EXPECT_TRUE(std::all_of(capture_.modes.begin(), capture_.modes.end(),
                            [](pc::VideoMode m) { return m == pc::VideoMode::Text80x25; }));
    // Two seconds at 70 Hz are about 140 refreshes; without this count the check above would pass
    // on an empty list.
    EXPECT_GT(capture_.modes.size(), 100u);
    // The screen as the text buffer holds it: LF-only lines are empty rows.
    auto row_text = [&](int row) {
        std::string s;
        // Each cell is a character byte followed by an attribute byte, so doubling the index picks
        // out the characters.
        for (int c = 0; c < 80; ++c) s += static_cast<char>(pc_.vga.text.cells[(row * 80 + c) * 2]);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return s;
    };
    const std::vector<std::string> rows{
        "",
        "Code By : Pellworth [99]",
        "",
        " [Insert] And [Delete] For xXx Rotation (Start/Stop)",
        "  [F1] - [F4] For Speed xXx Rotation",
        "",
        " [Home] And [End] For yYy Rotation (Start/Stop)",
        "  [F5] - [F8] For Speed yYy Rotation",
        "",
        " [Page Up] And [Page Down] For zZz Rotation (Start/Stop)",
        "  [F9] - [F12] For Speed zZz Rotation",
        "",
        " Uses Arrows For Moves Objects",
        "",
        " [+] and [-] For Z Positions",
        "",
        "  [Enter] . . .",
        "",
    };
    for (std::size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(row_text(static_cast<int>(r)), rows[r]) << "row " << r;
    // The last of the 18 rows listed is number 17, the empty line on which the text leaves the
    // cursor.
    EXPECT_EQ(pc_.vga.text.cursor_row, 17);
    EXPECT_EQ(pc_.vga.text.cursor_column, 0);
    // The timer ran at 1000 Hz all the while.
    EXPECT_NEAR(static_cast<double>(spin::tick_counter_at_load - spin::TickCounter.load()), 2000.0,
                2.0);
}

// Esc is tested after a frame has been drawn, so holding it through the help screen still lets one
// frame appear. The test then checks that the program gave back everything it took: vectors, timer
// rate, memory, text mode and keyboard.
TEST_F(SpinTest, EnterWithEscHeldDrawsOneFrameAndEnds) {
    const pc::FarPointer hook{0x0042, 0x0C00};
    pc_.VectorTable()[0x1C] = hook;
    const std::array<pc::FarPointer, 3> before{pc_.VectorTable()[8], pc_.VectorTable()[9], hook};
    PostKey(500'000, Key::Up, true);  // held on the help screen, it acts from the first frame
    PostKey(1 * second_us, Key::Esc, true);
    PostKey(2 * second_us, Key::Enter, true);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(
        std::count(capture_.modes.begin(), capture_.modes.end(), pc::VideoMode::Graphics320x200),
        1);
    // One update with Up held takes 4 from 100, which shows that the controls ran exactly once.
    EXPECT_EQ(spin::ControlState.RowCentre, 96);
    EXPECT_EQ(spin::ControlState.Angle, (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(spin::ControlState.Step, (std::array<std::int8_t, 3>{0, 0, 0}));
    EXPECT_EQ(pc_.vga.mode, pc::VideoMode::Text80x25);
    EXPECT_EQ(pc_.VectorTable()[8], before[0]);
    EXPECT_EQ(pc_.VectorTable()[9], before[1]);
    EXPECT_EQ(pc_.VectorTable()[0x1C], before[2]);
    EXPECT_EQ(pc_.pit.divisor, 65536u);
    EXPECT_TRUE(pc_.dos_memory.blocks.empty());
    EXPECT_NEAR(static_cast<double>(spin::tick_counter_at_load - spin::TickCounter.load()), 2000.0,
                20.0);
    // Nothing typed during the run is left for DOS, and the BIOS has the keyboard back.
    EXPECT_TRUE(pc_.bios.keyboard.Empty());
    // Another key press must now land in the BIOS buffer, which proves that the BIOS's own
    // keyboard handler is at work again and not merely that the vector looks right.
    PostKey(pc_.Now() + 1000, static_cast<Key>(0x1E), true);  // A
    pc_.WaitUntil(pc_.Now() + 2000);
    EXPECT_FALSE(pc_.bios.keyboard.Empty());
}

TEST_F(SpinTest, FrameLoopRunsOnePerRetraceUntilEsc) {
    PostKey(100'000, Key::Enter, true);
    PostKey(200'000, Key::Enter, false);
    PostKey(400'000, Key::Esc, true);
    EXPECT_EQ(RunProgram(), 0);
    const auto graphics =
        std::count(capture_.modes.begin(), capture_.modes.end(), pc::VideoMode::Graphics320x200);
    // Frames from 0.1 s to 0.4 s at 70 Hz, each shown by one refresh.
    EXPECT_NEAR(static_cast<double>(graphics), 0.3 * 70.086, 1.5);
    EXPECT_EQ(spin::ControlState.Angle, (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_TRUE(pc_.dos_memory.blocks.empty());
    EXPECT_EQ(pc_.pit.divisor, 65536u);
}

// The same fixture on a PC with 65535 bytes of DOS memory, one byte short of the 65536 that 4096
// paragraphs of 16 bytes need.
class SpinWithoutMemoryTest : public SpinTest {
protected:
    // Static, because it is called to build the base class's argument, before any part of this
    // object exists.
    static pc::PcConfig SmallDos() {
        pc::PcConfig config;
        config.dos_memory_bytes = 65535;
        return config;
    }
    SpinWithoutMemoryTest() : SpinTest(SmallDos()) {}
};

// A refused allocation is an ordinary end with status 0: no help text, no graphics, and the
// machine put back as it was.
TEST_F(SpinWithoutMemoryTest, RefusedBlockEndsAtOnceAndRestoresTheMachine) {
    const std::array<pc::FarPointer, 3> before{pc_.VectorTable()[8], pc_.VectorTable()[9],
                                               pc_.VectorTable()[0x1C]};
    // The clock is read before the run so that any extra wait, such as one for Enter or a retrace,
    // would show as added time.
    const pc::Micros start = pc_.Now();
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(pc_.Now(), start + pc::mode_set_us) << "only the text mode set's time";
    EXPECT_EQ(capture_.out, "");
    EXPECT_EQ(pc_.vga.mode, pc::VideoMode::Text80x25);
    EXPECT_EQ(pc_.VectorTable()[8], before[0]);
    EXPECT_EQ(pc_.VectorTable()[9], before[1]);
    EXPECT_EQ(pc_.VectorTable()[0x1C], before[2]);
    EXPECT_EQ(pc_.pit.divisor, 65536u);
    EXPECT_EQ(spin::WorkBuffer, 0);
    // Looks at the first cell and at row 1, column 1 (cell 81): both hold spaces, as after a text
    // mode set.
    for (std::uint8_t ch : {pc_.vga.text.cells[0], pc_.vga.text.cells[2 * 81]}) EXPECT_EQ(ch, ' ');
}

}  // namespace
