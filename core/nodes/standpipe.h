#pragma once

#include "boundary.h"

namespace pemvo {

// Open surge tank: the pipes see the water surface of the start of the step,
// and the step's net inflow then moves the surface. No clamp, no bounds.
void stepStandpipe(NodeState& node, BoundaryContext& ctx);

}  // namespace pemvo
