#pragma once

#include "boundary.h"

namespace pemvo {

// Boundary step of a Turbine: a valve of the design law at its guide-vane
// opening (flow either way), then the runner speed update from the heads
// just written on its two sides.
void stepTurbine(NodeState& node, BoundaryContext& ctx);

// Runner speed from the heads at inlet and outlet (ft): held at 100 % while
// the generator is connected, otherwise driven toward the runaway speed
// 1.8 N_R sqrt(h) by a torque that falls linearly to zero there.
void updateTurbineSpeed(NodeState& node, double head_in, double head_out, double dt);

}  // namespace pemvo
