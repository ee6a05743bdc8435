#include "boundary_pass.h"

#include "fixed_head.h"
#include "junction.h"
#include "pump.h"
#include "turbine.h"

namespace pemvo {

void applyBoundary(NodeState& node, BoundaryContext& ctx) {
  using namespace node_kind;
  switch (node.input.type) {
    case Junction:
    case InflowNode:
    case OutflowNode:
      stepJunction(node, ctx);
      break;
    case Pump:
      stepPump(node, ctx);
      break;
    case Turbine:
      stepTurbine(node, ctx);
      break;
    default:
      // Tank, PressureBoundary, and kinds whose device law is not modelled
      // here: the pipes are held at the node's input head.
      stepFixedHead(node, ctx);
      break;
  }
}

}  // namespace pemvo
