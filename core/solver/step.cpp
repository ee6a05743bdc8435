#include <utility>

#include "../controls/control_rules.h"
#include "../controls/pump_ramp.h"
#include "../grid/gas_cavity_interior.h"
#include "../grid/interior.h"
#include "../nodes/boundary_pass.h"
#include "../nodes/cavitation.h"
#include "solver.h"

namespace pemvo {

void MOCSolver::stepMOC() {
  const double dt = parameters_.dt;
  const double p_vapor_head = parameters_.p_vapor_head;
  const CavitationModel cavitation_model = parameters_.cavitation_model;
  evaluateControlRules(rule_states_, node_states_, pipe_states_, dt);
  rampPumpSpeeds(node_states_, rule_states_, dt);
  for (const std::int32_t i : anticipators_) {
    NodeState& valve = node_states_[i];
    valve.trigger_power_lost = valve.trigger_node >= 0 && !node_states_[valve.trigger_node].has_power;
  }
  const bool envelope = envelope_.tracking();
  if (envelope) envelope_.beginStep();

  const FrictionSettings friction{dt, parameters_.k_bru};
  const bool gas_cavities = cavitation_model == CavitationModel::DGCM;
  BoundaryContext ctx{
      pipe_states_, end_coefficients_, new_head_,        new_velocity_,
      dt,           p_vapor_head,      cavitation_model, gas_cavities ? &pipe_cavities_ : nullptr};

  // The three parts of a step. Each touches only its own pipe or node and
  // the ends of its own pipes, so neither their order nor the thread that
  // runs them changes any result.
  const auto advance = [&](std::size_t p) {
    FrictionSettings pipe_friction = friction;
    if (!convolution_friction_.empty()) pipe_friction.convolution = &convolution_friction_[p];
    if (!wall_creep_.empty() && wall_creep_[p].count > 0) pipe_friction.creep = &wall_creep_[p];
    if (gas_cavities)
      advancePipeInteriorWithCavities(pipe_states_[p], pipe_cavities_[p], pipe_friction, new_head_[p],
                                      new_velocity_[p], end_coefficients_[p]);
    else
      advancePipeInterior(pipe_states_[p], pipe_friction, new_head_[p], new_velocity_[p],
                          end_coefficients_[p]);
  };
  const auto solve = [&](std::int32_t i) {
    NodeState& node = node_states_[i];
    node.cavity_collapse_flag = false;
    applyBoundary(node, ctx);
    node.step_head = firstPipeEndHead(node, new_head_);
    // Its pipe ends are final now (no other node writes them), so the
    // vapour test of the new level can run while the node is in cache.
    cavitationBookkeeping(node, p_vapor_head, cavitation_model);
  };
  // A pipe whose new level is complete: its mean flow, for the recorder, and
  // its envelope are taken, and the new level becomes current, the old one
  // the next step's buffer; settle does all of that but the mean flow.
  const auto settle = [&](std::int32_t q) {
    PipeState& pipe = pipe_states_[q];
    if (gas_cavities) max_cavity_volume_[q] = pipe_cavities_[q].maxVolume();
    if (envelope) envelope_.update(q, new_head_[q]);
    std::swap(pipe.head, new_head_[q]);
    std::swap(pipe.velocity, new_velocity_[q]);
  };
  const auto finish = [&](std::int32_t q) {
    mean_flow_gpm_[q] = meanFlowGpm(new_velocity_[q], pipe_states_[q].area);
    settle(q);
  };
  // Four finished pipes at once: their velocity sums, each a chain of
  // additions in grid order, run side by side.
  const auto finishFour = [&](const std::int32_t(&q)[4]) {
    const std::span<const double> velocities[4] = {new_velocity_[q[0]], new_velocity_[q[1]],
                                                   new_velocity_[q[2]], new_velocity_[q[3]]};
    double sums[4];
    sumsInGridOrder(velocities, sums);
    for (int k = 0; k < 4; ++k) {
      mean_flow_gpm_[q[k]] = meanFlowGpmOfSum(sums[k], velocities[k].size(), pipe_states_[q[k]].area);
      settle(q[k]);
    }
  };

  if (pool_ && split_.parts() > 1) {
    // Each part of the pipes in order, with the nodes and pipes it alone
    // touches solved and finished in its pass, as one thread does below; the
    // nodes where parts meet, then the pipes that end at them, follow in
    // phases of their own, each closed by the pool's barrier.
    const WorkSplit& split = split_;
    auto own = [&](int part) { runOwnPart(split, part, advance, solve, finish); };
    auto shared = [&](int part) { solveSharedPart(split, part, solve); };
    auto open = [&](int part) { finishOpenPart(split, part, finish); };
    pool_->run(own, split.parts());
    if (!split.shared_nodes.empty()) pool_->run(shared, split.parts());
    if (!split.open_pipes.empty()) pool_->run(open, split.parts());
  } else {
    // Pipe pass and boundary pass, interleaved: a node is solved as soon as
    // the last of its pipes has its characteristics, while those pipe ends
    // are still in cache, and a pipe is finished once both its ends are.
    // Boundaries read only the new level, so a swap cannot reach them.
    // Pipes are finished four at a time; a finished pipe may wait for its
    // turn, as no later boundary reads its levels.
    constexpr std::size_t kPrefetchAhead = 2;  // pipes
    std::int32_t waiting[4];
    int waiting_count = 0;
    for (std::size_t p = 0; p < pipe_states_.size(); ++p) {
      if (const std::size_t ahead = p + kPrefetchAhead; ahead < pipe_states_.size()) {
        if (prefetch_pipes_) {
          prefetchPipe(pipe_states_[ahead], new_head_[ahead], new_velocity_[ahead]);
          if (gas_cavities) __builtin_prefetch(&pipe_cavities_[ahead], 1);
        }
        for (std::int32_t k = nodes_after_pipe_.start[ahead]; k < nodes_after_pipe_.start[ahead + 1]; ++k)
          prefetchNode(node_states_[nodes_after_pipe_.items[k]]);
      }
      advance(p);
      for (std::int32_t k = nodes_after_pipe_.start[p]; k < nodes_after_pipe_.start[p + 1]; ++k)
        solve(nodes_after_pipe_.items[k]);
      for (std::int32_t k = pipes_final_after_pipe_.start[p]; k < pipes_final_after_pipe_.start[p + 1]; ++k) {
        waiting[waiting_count++] = pipes_final_after_pipe_.items[k];
        if (waiting_count == 4) {
          finishFour(waiting);
          waiting_count = 0;
        }
      }
    }
    for (int k = 0; k < waiting_count; ++k) finish(waiting[k]);
  }

  for (const std::int32_t i : nodes_without_pipes_)
    cavitationBookkeeping(node_states_[i], p_vapor_head, cavitation_model);
  time_ += dt;
}

}  // namespace pemvo
