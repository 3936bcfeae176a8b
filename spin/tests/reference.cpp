/*
 * Computes the values the demo's routines are checked against: projected points, the dashes they
 * leave in a picture, and the model built from its geometry. Transform takes angles, distance and
 * centres from its argument and the point and sine tables from spin; Plot then writes its result
 * into a picture the caller owns. ExactModel reads neither table, so it can check the point table,
 * and it must emit its points in that table's index order.
 */
#include "spin/tests/reference.h"

#include <cmath>
#include <numbers>

namespace spin_reference {

namespace {

// Truncating division would turn -1 into 0. Here (1 + 255) / 256 = 1 gives -1; -256 also gives -1,
// and -257 gives -2.
std::int32_t Floor256(std::int32_t v) {
    // Floor division by 256, spelled out so that it does not rely on >>.
    return v >= 0 ? v / 256 : -((-v + 255) / 256);
}

}  // namespace

Projection Transform(const spin::Controls& c) {
    Projection out{};
    // The cosine is the sine 64 entries further on. The sum is an int, so angle 255 asks for entry
    // 319, which wraps to 63.
    auto s = [](int a) { return static_cast<std::int32_t>(spin::SineTable[a % 256]); };
    const std::int32_t sx = s(c.Angle[0]), cx = s(c.Angle[0] + 64);
    const std::int32_t sy = s(c.Angle[1]), cy = s(c.Angle[1] + 64);
    const std::int32_t sz = s(c.Angle[2]), cz = s(c.Angle[2] + 64);
    for (int i = 0; i < spin::model_points; ++i) {
        const std::int32_t x = spin::ModelPoints[i].x, y = spin::ModelPoints[i].y,
                           z = spin::ModelPoints[i].z;
        const std::int32_t y1 = Floor256(y * cx - z * sx);
        const std::int32_t z1 = Floor256(y * sx + z * cx);
        const std::int32_t x2 = Floor256(x * cy + z1 * sy);
        const std::int32_t z2 = Floor256(z1 * cy - x * sy);
        const std::int32_t x3 = Floor256(x2 * cz - y1 * sz);
        const std::int32_t y3 = Floor256(x2 * sz + y1 * cz);
        // The points lie within 184 of the origin and the controls keep Distance at 256 or more,
        // so w stays negative and the divisions mirror both axes: x = 100, z = -15 at distance 512
        // gives 25600 / -527 = -48, truncated toward zero.
        const auto w = static_cast<std::int16_t>(z2 - c.Distance);
        const auto row = static_cast<std::int16_t>(static_cast<std::int16_t>(y3) * 256 / w);
        const auto column = static_cast<std::int16_t>(static_cast<std::int16_t>(x3) * 256 / w);
        out[i].row = static_cast<std::int16_t>(row + c.RowCentre);
        out[i].column = static_cast<std::int16_t>(column + c.ColumnCentre);
    }
    return out;
}

void Plot(const Projection& points, std::uint8_t* picture) {
    for (const spin::ScreenPoint& p : points) {
        // The dash also covers column + 1, so 318 is the last column allowed; 319 would light the
        // start of the next row.
        if (p.row >= 0 && p.row <= 199 && p.column >= 0 && p.column <= 318) {
            picture[p.row * 320 + p.column] = 0x3F;
            picture[p.row * 320 + p.column + 1] = 0x3F;
        }
    }
}

std::vector<RealPoint> ExactModel() {
    std::vector<RealPoint> out;
    using Prof = std::vector<std::pair<double, double>>;
    auto revolved = [&](const Prof& profile, bool centre, bool top) {
        if (top) out.push_back({0, 0, 98});
        for (int k = 0; k < 16; ++k) {
            const double t = k * 22.5 * std::numbers::pi / 180.0;
            for (auto [r, z] : profile) out.push_back({r * std::cos(t), -r * std::sin(t), z});
            if (k == 0 && centre) out.push_back({0, 0, -60});
        }
    };
    struct St {
        double x0, z0, x4, z4, w;
    };
    auto tube = [&](const std::vector<St>& stations) {
        for (int s = 0; s < 8; ++s) {
            const double f = s * 45.0 * std::numbers::pi / 180.0;
            for (const St& st : stations) {
                const double mx = (st.x0 + st.x4) / 2, mz = (st.z0 + st.z4) / 2;
                // Steps 0 and 4 land on (x0, z0) and (x4, z4). At step 2 the cosine is 0, so the
                // first station gives (-77.5, -11, 47).
                out.push_back({mx + std::cos(f) * (st.x0 - mx), -st.w * std::sin(f),
                               mz + std::cos(f) * (st.z0 - mz)});
            }
        }
    };
    revolved({{70, 60}, {69, 64}, {70, 65}, {72, 64}, {75, 60}}, false, false);
    revolved({{84, 40}, {92, 21}, {98, 3}, {100, -15}}, false, false);
    revolved({{96, -30}, {88, -41}, {79, -48}, {75, -53}}, false, false);
    revolved({{73, -55}, {64, -58}, {42, -59}}, true, false);
    tube({{-80, 41, -75, 53, 11},
          {-103, 41, -108, 52, 11},
          {-121, 40, -131, 50, 11},
          {-131, 37, -145, 43, 11},
          {-135, 30, -150, 30, 11}});
    tube({{-133, 20, -147, 14, 11},
          {-127, 8, -137, -2, 11},
          {-116, -5, -119, -17, 11},
          {-100, -15, -95, -30, 11}});
    tube({{85, 11, 85, -30, 25},
          {109, 17, 121, -14, 22},
          {119, 30, 134, 12, 17},
          {125, 46, 143, 40, 12},
          {135, 60, 165, 60, 9}});
    tube({{139, 62, 171, 63, 9},
          {141, 63, 171, 64, 8},
          {142, 62, 168, 63, 6},
          {140, 60, 160, 60, 6}});
    revolved({{17, 95}, {16, 89}, {10, 82}, {10, 75}}, false, true);
    revolved({{23, 71}, {41, 68}, {58, 64}, {65, 60}}, false, false);
    return out;
}

}  // namespace spin_reference
