// Plain transcriptions of the demo's rotation and plotting, one point at a time,
// against which the tuned routines are checked; the glow filter's is in compose.cpp,
// where it also serves builds without SSE2.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "spin/spin.h"

namespace spin_reference {

using Projection = std::array<spin::ScreenPoint, spin::model_points>;

Projection Transform(const spin::Controls& controls);
void Plot(const Projection& points, std::uint8_t* picture);

// The model's constructions in real numbers, before rounding.
struct RealPoint {
    double x, y, z;
};
std::vector<RealPoint> ExactModel();

}  // namespace spin_reference
