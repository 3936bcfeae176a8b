// Plain transcriptions of the demo's per-frame algorithms, one pixel and one point at
// a time, against which the tuned routines are checked.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "spin/spin.h"

namespace spin_reference {

using Projection = std::array<spin::ScreenPoint, spin::model_points>;

Projection Transform(const spin::Controls& controls);
void Plot(const Projection& points, std::uint8_t* picture);
// Mask, clears, in-place average, monogram and quadrant colours.
void Glow(std::uint8_t* picture);

// The model's constructions in real numbers, before rounding.
struct RealPoint {
    double x, y, z;
};
std::vector<RealPoint> ExactModel();

}  // namespace spin_reference
