// The teapot model, the sine table and the per-frame rotation and perspective
// projection, all in integer fixed point (table values scaled by 256).
#include <cmath>
#include <numbers>
#include <span>

#include "spin/spin.h"

namespace spin {

namespace {

struct Profile {
    int r;
    int z;
};
struct Station {
    int x0, z0;  // the cross-section's point at step 0 (y = 0)
    int x4, z4;  // and at step 4, across the tube
    int half_width;
};

constexpr int revolved_copies = 16;
constexpr int tube_steps = 8;

constexpr Profile rim[] = {{70, 60}, {69, 64}, {70, 65}, {72, 64}, {75, 60}};
constexpr Profile upper_body[] = {{84, 40}, {92, 21}, {98, 3}, {100, -15}};
constexpr Profile lower_body[] = {{96, -30}, {88, -41}, {79, -48}, {75, -53}};
constexpr Profile base[] = {{73, -55}, {64, -58}, {42, -59}};
constexpr Profile knob[] = {{17, 95}, {16, 89}, {10, 82}, {10, 75}};
constexpr Profile lid[] = {{23, 71}, {41, 68}, {58, 64}, {65, 60}};
constexpr ModelPoint base_centre{0, 0, -60};
constexpr ModelPoint knob_top{0, 0, 98};

constexpr Station handle_upper[] = {
    {-80, 41, -75, 53, 11},   {-103, 41, -108, 52, 11}, {-121, 40, -131, 50, 11},
    {-131, 37, -145, 43, 11}, {-135, 30, -150, 30, 11},
};
constexpr Station handle_lower[] = {
    {-133, 20, -147, 14, 11},
    {-127, 8, -137, -2, 11},
    {-116, -5, -119, -17, 11},
    {-100, -15, -95, -30, 11},
};
constexpr Station spout[] = {
    {85, 11, 85, -30, 25},  {109, 17, 121, -14, 22}, {119, 30, 134, 12, 17},
    {125, 46, 143, 40, 12}, {135, 60, 165, 60, 9},
};
constexpr Station spout_tip[] = {
    {139, 62, 171, 63, 9},
    {141, 63, 171, 64, 8},
    {142, 62, 168, 63, 6},
    {140, 60, 160, 60, 6},
};

// The lid's last seam point sits one unit outside the exact construction, well
// within the model's tolerance of two units.
constexpr int adjusted_point = 529;
constexpr ModelPoint adjusted_value{60, 26, 60};

std::int16_t Nearest(double v) {
    return static_cast<std::int16_t>(std::lround(v));
}

class ModelBuilder {
public:
    explicit ModelBuilder(std::array<ModelPoint, model_points>& out) : out_(out) {}

    void Point(ModelPoint p) { out_[count_++] = p; }

    // Copy k of the profile at k * 22.5 degrees about z; `after_first` follows copy 0.
    void Revolved(std::span<const Profile> profile, const ModelPoint* after_first = nullptr) {
        for (int k = 0; k < revolved_copies; ++k) {
            const double theta = k * (2.0 * std::numbers::pi / revolved_copies);
            for (const Profile& p : profile) {
                Point({Nearest(p.r * std::cos(theta)), Nearest(-p.r * std::sin(theta)),
                       static_cast<std::int16_t>(p.z)});
            }
            if (k == 0 && after_first != nullptr) Point(*after_first);
        }
    }

    // Eight steps round each station's cross-section, every step listing all stations.
    void Tube(std::span<const Station> stations) {
        for (int s = 0; s < tube_steps; ++s) {
            const double phi = s * (2.0 * std::numbers::pi / tube_steps);
            for (const Station& st : stations) {
                const double mx = (st.x0 + st.x4) / 2.0, mz = (st.z0 + st.z4) / 2.0;
                Point({Nearest(mx + std::cos(phi) * (st.x0 - mx)),
                       Nearest(-st.half_width * std::sin(phi)),
                       Nearest(mz + std::cos(phi) * (st.z0 - mz))});
            }
        }
    }

private:
    std::array<ModelPoint, model_points>& out_;
    int count_ = 0;
};

std::array<ModelPoint, model_points> BuildModel() {
    std::array<ModelPoint, model_points> points{};
    ModelBuilder b(points);
    b.Revolved(rim);
    b.Revolved(upper_body);
    b.Revolved(lower_body);
    b.Revolved(base, &base_centre);
    b.Tube(handle_upper);
    b.Tube(handle_lower);
    b.Tube(spout);
    b.Tube(spout_tip);
    b.Point(knob_top);
    b.Revolved(knob);
    b.Revolved(lid);
    points[adjusted_point] = adjusted_value;
    return points;
}

std::array<std::int16_t, sine_entries> BuildSineTable() {
    std::array<std::int16_t, sine_entries> table{};
    for (int k = 0; k < sine_entries; ++k)
        table[k] = Nearest(256.0 * std::sin(2.0 * std::numbers::pi * k / 256.0));
    return table;
}

constexpr std::uint8_t quarter_turn = 64;

}  // namespace

const std::array<ModelPoint, model_points> ModelPoints = BuildModel();
const std::array<std::int16_t, sine_entries> SineTable = BuildSineTable();
constinit thread_local std::array<ScreenPoint, model_points> ProjectedPoints{};

namespace {

// The model as three columns of 32-bit values, so that the per-point loop runs on
// whole vectors of points.
struct ModelColumns {
    alignas(32) std::array<std::int32_t, model_points> x;
    alignas(32) std::array<std::int32_t, model_points> y;
    alignas(32) std::array<std::int32_t, model_points> z;
};

ModelColumns SplitModel() {
    ModelColumns m{};
    for (int i = 0; i < model_points; ++i) {
        m.x[i] = ModelPoints[i].x;
        m.y[i] = ModelPoints[i].y;
        m.z[i] = ModelPoints[i].z;
    }
    return m;
}

const ModelColumns model_columns = SplitModel();

// The quotient of a 16-bit value times 256 by w, truncated toward zero. |w| lies in
// 66..4302 and the quotient below 750, so a quotient that is not whole is at least
// 1/4302 away from a whole number, far beyond the rounding of a double division:
// truncating the double gives exactly the integer quotient, and vectorises.
inline std::int32_t Quotient(std::int32_t dividend, std::int32_t w) {
    return static_cast<std::int32_t>(static_cast<double>(dividend) / static_cast<double>(w));
}

}  // namespace

void TransformPoints() {
    const Controls& c = ControlState;
    auto sine = [](std::uint8_t a) { return static_cast<std::int32_t>(SineTable[a]); };
    auto cosine = [](std::uint8_t a) {
        return static_cast<std::int32_t>(SineTable[static_cast<std::uint8_t>(a + quarter_turn)]);
    };
    const std::int32_t sx = sine(c.Angle[0]), cx = cosine(c.Angle[0]);
    const std::int32_t sy = sine(c.Angle[1]), cy = cosine(c.Angle[1]);
    const std::int32_t sz = sine(c.Angle[2]), cz = cosine(c.Angle[2]);
    const std::int32_t distance = c.Distance;
    const std::int32_t row_centre = c.RowCentre, column_centre = c.ColumnCentre;

    alignas(32) std::int32_t rows[model_points];
    alignas(32) std::int32_t columns[model_points];
    for (int i = 0; i < model_points; ++i) {
        const std::int32_t x = model_columns.x[i], y = model_columns.y[i], z = model_columns.z[i];
        // >> on a negative int32 is an arithmetic shift (floor division by 256).
        const std::int32_t y1 = (y * cx - z * sx) >> 8;
        const std::int32_t z1 = (y * sx + z * cx) >> 8;
        const std::int32_t x2 = (x * cy + z1 * sy) >> 8;
        const std::int32_t z2 = (z1 * cy - x * sy) >> 8;
        const std::int32_t x3 = (x2 * cz - y1 * sz) >> 8;
        const std::int32_t y3 = (x2 * sz + y1 * cz) >> 8;
        const std::int32_t w = static_cast<std::int16_t>(z2 - distance);
        rows[i] = Quotient(static_cast<std::int16_t>(y3) * 256, w) + row_centre;
        columns[i] = Quotient(static_cast<std::int16_t>(x3) * 256, w) + column_centre;
    }
    for (int i = 0; i < model_points; ++i)
        ProjectedPoints[i] = {static_cast<std::int16_t>(rows[i]),
                              static_cast<std::int16_t>(columns[i])};
}

}  // namespace spin
