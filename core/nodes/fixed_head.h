#pragma once

#include "boundary.h"

namespace pemvo {

// Tank and PressureBoundary: every attached pipe end at the prescribed HGL,
// with no vapour clamp (a reservoir cannot cavitate).
void stepFixedHead(NodeState& node, BoundaryContext& ctx);

}  // namespace pemvo
