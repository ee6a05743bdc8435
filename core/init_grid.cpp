#include <algorithm>

#include "controls/control_rules.h"
#include "grid/initial_conditions.h"
#include "grid/pipe_grid.h"
#include "solver.h"

namespace pemvo {

namespace {
PipeEndNode endNode(const std::string& id, const std::unordered_map<std::string, std::int32_t>& node_index,
                    const std::vector<NodeState>& node_states) {
  const auto found = node_index.find(id);
  if (found == node_index.end()) return {};
  const NodeState& node = node_states[found->second];
  const NodeType type = node.input.type;
  return {true, type, type == node_kind::Standpipe ? node.surface_head : node.input.head};
}
}  // namespace

void MOCSolver::initGrid() {
  pipe_states.clear();
  node_states.clear();
  node_index.clear();
  pipe_index.clear();
  node_in_pipes.clear();
  node_out_pipes.clear();

  for (const NodeInput& node : nodes) {
    node_in_pipes.try_emplace(node.id);
    node_out_pipes.try_emplace(node.id);
  }
  node_states.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    node_states.push_back(buildNodeState(nodes[i]));
    node_index[nodes[i].id] = static_cast<std::int32_t>(i);
  }

  pipe_states.reserve(pipes.size());
  for (std::size_t p = 0; p < pipes.size(); ++p) {
    SteadyFlow steady;
    PipeState state = buildPipeState(pipes[p], dt, steady);
    fillInitialHeads(state, endNode(state.from_node, node_index, node_states),
                     endNode(state.to_node, node_index, node_states), steady.flow_gpm, steady.head_loss);
    pipe_index[pipes[p].id] = static_cast<std::int32_t>(p);
    pipe_states.push_back(std::move(state));
  }

  for (std::size_t p = 0; p < pipes.size(); ++p) {
    node_out_pipes[pipes[p].from_node].push_back(static_cast<std::int32_t>(p));
    node_in_pipes[pipes[p].to_node].push_back(static_cast<std::int32_t>(p));
  }
  rule_states = buildRuleStates(control_rules, node_states, node_index, pipe_index);
  for (NodeState& node : node_states) {
    node.in_pipes = node_in_pipes[node.input.id];
    node.out_pipes = node_out_pipes[node.input.id];
  }
  compileSchedules();
  orderBoundaries();

  // The next level starts as a copy of the first, so a pipe end that no node
  // writes keeps its initial value at both time levels.
  new_head.resize(pipe_states.size());
  new_velocity.resize(pipe_states.size());
  for (std::size_t p = 0; p < pipe_states.size(); ++p) {
    new_head[p] = pipe_states[p].head;
    new_velocity[p] = pipe_states[p].velocity;
  }
  end_coefficients.assign(pipe_states.size(), PipeEndCoefficients{});
  time = 0.0;
}

void MOCSolver::orderBoundaries() {
  nodes_after_pipe_start_.assign(pipe_states.size() + 1, 0);
  std::vector<std::int32_t> last_pipe(node_states.size(), -1);
  for (std::size_t i = 0; i < node_states.size(); ++i) {
    for (const std::int32_t p : node_states[i].in_pipes) last_pipe[i] = std::max(last_pipe[i], p);
    for (const std::int32_t p : node_states[i].out_pipes) last_pipe[i] = std::max(last_pipe[i], p);
    if (last_pipe[i] >= 0) ++nodes_after_pipe_start_[last_pipe[i] + 1];
  }
  for (std::size_t p = 0; p < pipe_states.size(); ++p)
    nodes_after_pipe_start_[p + 1] += nodes_after_pipe_start_[p];
  nodes_after_pipe_.assign(nodes_after_pipe_start_.back(), 0);
  std::vector<std::int32_t> fill(nodes_after_pipe_start_.begin(), nodes_after_pipe_start_.end() - 1);
  for (std::size_t i = 0; i < node_states.size(); ++i)
    if (last_pipe[i] >= 0) nodes_after_pipe_[fill[last_pipe[i]]++] = static_cast<std::int32_t>(i);
}

}  // namespace pemvo
