#include "standpipe.h"

namespace pemvo {

void stepStandpipe(NodeState& node, BoundaryContext& ctx) {
  writePipeEnds(node, node.surface_head, ctx);
  node.surface_head = node.surface_head + netInflow(node, ctx) / node.input.tank_area * ctx.dt;
}

}  // namespace pemvo
