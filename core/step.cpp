#include <utility>

#include "controls/control_rules.h"
#include "grid/cavitation.h"
#include "grid/interior.h"
#include "nodes/boundary_pass.h"
#include "solver.h"

namespace pemvo {

void MOCSolver::stepMOC() {
  evaluateControlRules(rule_states, node_states, pipe_states, time, dt);

  const FrictionSettings friction{dt, usf_tau, k_bru};
  for (std::size_t p = 0; p < pipe_states.size(); ++p)
    advancePipeInterior(pipe_states[p], friction, new_head[p], new_velocity[p], end_coefficients[p]);

  BoundaryContext ctx{pipe_states, end_coefficients, new_head,        new_velocity,
                      dt,          p_vapor_head,     cavitation_model};
  for (NodeState& node : node_states) {
    if (node.in_pipes.empty() && node.out_pipes.empty()) continue;
    node.cavity_collapse_flag = false;
    applyBoundary(node, ctx);
  }

  // The new level becomes current; the old one is the next step's buffer.
  for (std::size_t p = 0; p < pipe_states.size(); ++p) {
    std::swap(pipe_states[p].head, new_head[p]);
    std::swap(pipe_states[p].velocity, new_velocity[p]);
  }

  for (NodeState& node : node_states)
    cavitationBookkeeping(node, pipe_states, p_vapor_head, cavitation_model);
  time += dt;
}

}  // namespace pemvo
