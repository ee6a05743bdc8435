#pragma once

#include "boundary.h"
#include "inline_device.h"

namespace pemvo {

// At an opening of 99.9 % or more a PRV, PSV or PBV regulates; below it is a
// plain throttling valve with the opening law.
bool isRegulating(const NodeInput& input);

// Side heads of a regulating PRV, PSV or PBV (kind in input.type) before the
// vapour clamps. None of them passes reverse flow.
SideHeads regulatedSideHeads(const NodeInput& input, const InlinePair& pair);

// Raises a regulating valve's sides to the vapour HGL without letting flow
// run backwards: the in-pipe delivers at most what it can at vapour head.
void applyRegulatingVapourClamps(const InlinePair& pair, double vapour_head, SideHeads& heads);

// Boundary step of a PRV, PSV or PBV node.
void stepPressureValve(NodeState& node, BoundaryContext& ctx);

}  // namespace pemvo
