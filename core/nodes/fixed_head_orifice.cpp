#include "fixed_head_orifice.h"

#include <algorithm>

#include "inline_device.h"

namespace pemvo {

void dischargeToFixedHead(const NodeState& node, double resistance, BoundaryContext& ctx) {
  const double fixed = node.input.head;
  const double vapour = vapourHead(node, ctx);
  for (const std::int32_t p : node.in_pipes) {
    const PipeEndCoefficients& end = ctx.ends[p];
    const double r = end.b / end.area;
    const double flow = solveOrificeFlow(resistance, r, end.c_plus - fixed);
    writeDownstreamEnd(p, std::max(end.c_plus - r * flow, vapour), ctx);
  }
  for (const std::int32_t p : node.out_pipes) {
    const PipeEndCoefficients& end = ctx.ends[p];
    const double r = end.b / end.area;
    const double flow = solveOrificeFlow(resistance, r, fixed - end.c_minus);
    writeUpstreamEnd(p, std::max(end.c_minus + r * flow, vapour), ctx);
  }
}

}  // namespace pemvo
