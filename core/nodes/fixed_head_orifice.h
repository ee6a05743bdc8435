#pragma once

#include "boundary.h"

namespace pemvo {

// A device node that is not inline: each attached pipe discharges through its
// own orifice of resistance k_v (ft per (ft^3/s)^2) to the fixed head
// `input.head`; a pipe end never falls below the vapour HGL.
void dischargeToFixedHead(const NodeState& node, double resistance, BoundaryContext& ctx);

}  // namespace pemvo
