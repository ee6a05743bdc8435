#include <algorithm>

#include "../base/id_index.h"
#include "../controls/control_rules.h"
#include "../grid/initial_conditions.h"
#include "../grid/pipe_grid.h"
#include "../nodes/cavitation.h"
#include "../nodes/demand_law.h"
#include "../nodes/gas_cavity_nodes.h"
#include "memory_need.h"
#include "pipe_profile.h"
#include "solver.h"
#include "thread_choice.h"

namespace pemvo {

namespace {
// Point arrays up to this size stay in a core's caches between steps, where
// the hardware prefetchers keep up with the pipe pass and explicit prefetches
// only cost instructions (3 MB: a core's 1 MB of L2 and its share of a
// server's L3). Larger grids stream from memory and gain from them.
constexpr double kCachedGridBytes = 3 << 20;

struct PointCount {
  long all = 0;
  long largest_pipe = 0;
};

PointCount countPoints(const std::vector<PipeState>& pipes) {
  PointCount count;
  for (const PipeState& pipe : pipes) {
    count.all += pipe.num_points;
    count.largest_pipe = std::max<long>(count.largest_pipe, pipe.num_points);
  }
  return count;
}
}  // namespace

void MOCSolver::initGrid(bool track_envelope) {
  // The point arrays go before the memory they live in.
  pipe_states_.clear();
  new_head_.clear();
  new_velocity_.clear();
  if (!grid_memory_) grid_memory_ = std::make_unique<GridMemory>();
  std::pmr::memory_resource* arrays = grid_memory_->renew();
  node_states_.clear();
  node_index_.clear();

  IdIndex pipe_index;
  node_index_.reserve(nodes_.size());
  pipe_index.reserve(pipes_.size());
  node_states_.reserve(nodes_.size());
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    node_states_.push_back(buildNodeState(nodes_[i]));
    node_index_[nodes_[i].id] = static_cast<std::int32_t>(i);
  }
  anticipators_.clear();
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].type != node_kind::SurgeAnticipator) continue;
    anticipators_.push_back(static_cast<std::int32_t>(i));
    const auto pump = node_index_.find(nodes_[i].trigger_pump);
    if (pump != node_index_.end()) node_states_[i].trigger_node = pump->second;
  }

  // Each pipe end is looked up by id once; everything after works on indices.
  // A pipe's point arrays are laid out together, pipe after pipe.
  pipe_end_nodes_.resize(pipes_.size());
  pipe_states_.reserve(pipes_.size());
  new_head_.reserve(pipes_.size());
  new_velocity_.reserve(pipes_.size());
  // A steady start has no past accelerations: every convolution state starts at 0.
  const bool convolution = parameters_.unsteady_friction == UnsteadyFriction::Convolution;
  convolution_friction_.clear();
  convolution_friction_.reserve(convolution ? pipes_.size() : 0);
  // The wall starts settled under the steady heads: every pending creep starts at 0.
  const bool creep = std::any_of(pipes_.begin(), pipes_.end(),
                                 [](const PipeInput& pipe) { return !pipe.creep_compliance.empty(); });
  wall_creep_.clear();
  wall_creep_.reserve(creep ? pipes_.size() : 0);
  for (std::size_t p = 0; p < pipes_.size(); ++p) {
    pipe_end_nodes_[p] = {indexOf(node_index_, pipes_[p].from_node), indexOf(node_index_, pipes_[p].to_node)};
    SteadyFlow steady;
    PipeState state = buildPipeState(pipes_[p], parameters_.dt, steady, arrays);
    if (convolution) {
      convolution_friction_.push_back(
          convolutionFriction(state.diameter_ft, state.wave_speed, parameters_.dt, steady.velocity));
      state.friction_history.assign(
          static_cast<std::size_t>(convolution_friction_.back().count) * state.num_points, 0.0);
    }
    if (creep) {
      wall_creep_.push_back(wallCreep(pipes_[p], state.wave_speed, parameters_.dt));
      state.creep_history.assign(static_cast<std::size_t>(wall_creep_.back().count) * state.num_points, 0.0);
    }
    fillInitialHeads(state, pipeEndNode(pipe_end_nodes_[p].first, node_states_),
                     pipeEndNode(pipe_end_nodes_[p].second, node_states_), steady.flow_gpm, steady.head_loss);
    pipe_index[pipes_[p].id] = static_cast<std::int32_t>(p);
    // The next level starts as a copy of the first, so a pipe end that no
    // node writes keeps its initial value at both time levels.
    new_head_.emplace_back(state.head, arrays);
    new_velocity_.emplace_back(state.velocity, arrays);
    pipe_states_.push_back(std::move(state));
  }
  grid_memory_->blocks.releaseSpare();

  // Incidence, in pipe order; a pipe from a node to itself is in both lists.
  for (std::size_t p = 0; p < pipes_.size(); ++p) {
    const auto [from, to] = pipe_end_nodes_[p];
    if (from >= 0) node_states_[from].out_pipes.push_back(static_cast<std::int32_t>(p));
    if (to >= 0) node_states_[to].in_pipes.push_back(static_cast<std::int32_t>(p));
  }
  assignPumpCharacteristics();
  // Orifice demands draw their demand at the pressure the node starts at, and
  // the flows a node draws at the start are those of its laws there.
  for (NodeState& node : node_states_) {
    const double start_head = currentHead(node, pipe_states_);
    node.demand_reference_psi = demandReferencePressure(node, start_head, parameters_.demand_model);
    if (!hasDemandLaw(node.input.type)) continue;
    node.demand_flow_gpm = node.demand;
    node.emitter_flow_gpm = emitterFlowGpm(node.emitter_coefficient, node.input.emitter_exponent,
                                           (start_head - node.input.elevation) / kPsiToFt);
  }
  rule_states_ = buildRuleStates(control_rules_, node_states_, node_index_, pipe_index);
  compileSchedules();
  orderBoundaries();
  splitWork();

  end_coefficients_.assign(pipe_states_.size(), PipeEndCoefficients{});
  buildCavities();
  // The start as the recorder sees a step: mean flows and each node's head at its first pipe end.
  mean_flow_gpm_.resize(pipe_states_.size());
  for (std::size_t p = 0; p < pipe_states_.size(); ++p)
    mean_flow_gpm_[p] = meanFlowGpm(pipe_states_[p].velocity, pipe_states_[p].area);
  for (NodeState& node : node_states_)
    if (!node.in_pipes.empty() || !node.out_pipes.empty()) node.step_head = firstPipeEndHead(node, new_head_);
  envelope_.reset(pipe_states_, track_envelope);
  prefetch_pipes_ =
      static_cast<double>(countPoints(pipe_states_).all) * kSteppedBytesPerPoint > kCachedGridBytes;
  time_ = 0.0;
}

void MOCSolver::buildCavities() {
  pipe_cavities_.clear();
  max_cavity_volume_.assign(pipe_states_.size(), 0.0);
  if (parameters_.cavitation_model != CavitationModel::DGCM) return;
  const double alpha0 = parameters_.gas_void_fraction;
  const double p_vapor_head = parameters_.p_vapor_head;
  pipe_cavities_.reserve(pipe_states_.size());
  const auto endInput = [&](std::int32_t end) -> const NodeInput* {
    return end < 0 ? nullptr : &node_states_[end].input;
  };
  for (std::size_t p = 0; p < pipe_states_.size(); ++p) {
    const auto [from, to] = pipe_end_nodes_[p];
    const PipeProfile profile = pipeProfile(endInput(from), endInput(to));
    pipe_cavities_.push_back(buildPipeCavities(pipe_states_[p], alpha0, profile.from_elevation,
                                               profile.to_elevation, p_vapor_head));
    max_cavity_volume_[p] = pipe_cavities_.back().maxVolume();
  }
  // A node where pipes meet at one head is one section: half a reach of each pipe.
  for (NodeState& node : node_states_) {
    double water = 0.0;
    for (const std::int32_t p : node.in_pipes)
      water += 0.5 * pipe_states_[p].area * pipe_states_[p].length / (pipe_states_[p].num_points - 1);
    for (const std::int32_t p : node.out_pipes)
      water += 0.5 * pipe_states_[p].area * pipe_states_[p].length / (pipe_states_[p].num_points - 1);
    initNodeCavities(node, gasConstant(alpha0, water),
                     currentHead(node, pipe_states_) - node.input.elevation - p_vapor_head, pipe_cavities_);
  }
}

namespace {
// Items 0..n-1 grouped by key (negative keys left out), in item order.
template <typename Groups>
Groups groupByPipe(const std::vector<std::int32_t>& key, std::size_t pipe_count) {
  Groups groups;
  groups.start.assign(pipe_count + 1, 0);
  for (const std::int32_t k : key)
    if (k >= 0) ++groups.start[k + 1];
  for (std::size_t p = 0; p < pipe_count; ++p) groups.start[p + 1] += groups.start[p];
  groups.items.assign(groups.start.back(), 0);
  std::vector<std::int32_t> fill(groups.start.begin(), groups.start.end() - 1);
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] >= 0) groups.items[fill[key[i]]++] = static_cast<std::int32_t>(i);
  return groups;
}
}  // namespace

void MOCSolver::orderBoundaries() {
  std::vector<std::int32_t> last_pipe(node_states_.size(), -1);
  nodes_without_pipes_.clear();
  for (std::size_t i = 0; i < node_states_.size(); ++i) {
    for (const std::int32_t p : node_states_[i].in_pipes) last_pipe[i] = std::max(last_pipe[i], p);
    for (const std::int32_t p : node_states_[i].out_pipes) last_pipe[i] = std::max(last_pipe[i], p);
    if (last_pipe[i] < 0) nodes_without_pipes_.push_back(static_cast<std::int32_t>(i));
  }
  nodes_after_pipe_ = groupByPipe<PipeGroups>(last_pipe, pipe_states_.size());

  // A pipe's new level is complete once the nodes at both its ends are solved.
  std::vector<std::int32_t> final_after(pipe_states_.size());
  for (std::size_t p = 0; p < pipe_states_.size(); ++p) {
    std::int32_t after = static_cast<std::int32_t>(p);
    for (const std::int32_t end : {pipe_end_nodes_[p].first, pipe_end_nodes_[p].second})
      if (end >= 0) after = std::max(after, last_pipe[end]);
    final_after[p] = after;
  }
  pipes_final_after_pipe_ = groupByPipe<PipeGroups>(final_after, pipe_states_.size());
}

std::int32_t MOCSolver::mostAutomaticThreads() const {
  // A pipe is one thread's work: a grid whose largest pipe holds more than
  // a share of its points would leave the other threads waiting.
  const PointCount points = countPoints(pipe_states_);
  const long shares = points.largest_pipe > 0 ? points.all / points.largest_pipe : 1;
  const long cores = std::min<long>(usableCores(), kMaxThreads);
  return points.all >= kParallelGridPoints ? static_cast<std::int32_t>(std::max(1L, std::min(cores, shares)))
                                           : 1;
}

void MOCSolver::useThreads(std::int32_t threads) {
  if (threads == 0) threads = mostAutomaticThreads();
  threads = std::max<std::int32_t>(threads, 1);
  // A pool with room for the count only changes how many of its threads run
  // the phases: switching counts creates no threads.
  if (threads > 1 && (!pool_ || pool_->capacity() < threads)) pool_ = std::make_unique<WorkerPool>(threads);
  if (pool_) pool_->use(threads);
  splitWork();
}

void MOCSolver::splitWork() {
  split_ = {};
  if (!pool_ || pool_->size() == 1) return;
  std::vector<std::int32_t> points(pipe_states_.size());
  for (std::size_t p = 0; p < pipe_states_.size(); ++p) points[p] = pipe_states_[p].num_points;
  const int parts = std::min(WorkSplit::kPartsPerThread * pool_->size(), WorkerPool::kMostParts);
  split_ = workSplit(points, pipe_end_nodes_, node_states_.size(), parts);
}

}  // namespace pemvo
