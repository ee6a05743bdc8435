#pragma once

#include "boundary.h"

namespace pemvo {

// The boundary condition of the node's kind; the node has at least one pipe.
void applyBoundary(NodeState& node, BoundaryContext& ctx);

}  // namespace pemvo
