#pragma once

#include "boundary.h"

namespace pemvo {

// Closed surge vessel: the gas cushion starts at the absolute pressure of the
// steady head at the node, K = h_gas V^n with h_gas in ft of water absolute.
void initHydropneumaticTank(NodeState& node);

// Solves the node head and the orifice flow into the vessel together with
// the pipe characteristics, then moves the gas volume by the step's flow.
void stepHydropneumaticTank(NodeState& node, BoundaryContext& ctx);

}  // namespace pemvo
