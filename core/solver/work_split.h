#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace pemvo {

// Indices grouped by a pipe index (CSR): group p is items[start[p] .. start[p + 1]).
struct PartGroups {
  std::vector<std::int32_t> start;
  std::vector<std::int32_t> items;
};

// A step's work in parts for the threads of a pool. Part t owns the pipes
// [pipes[t], pipes[t + 1]); a node all of whose pipes one part owns is solved
// in that part's pass, right after its last pipe, while its pipe ends are in
// the cache of the thread that computed them, and a pipe whose ends are all
// such nodes is finished there too, as the step does on one thread. Only the
// nodes where parts meet wait for a second phase, and the pipes that end at
// them for a third.
struct WorkSplit {
  // Parts of each phase per thread: a thread that finishes early, or that the
  // machine did not preempt, takes over what is left of the others.
  static constexpr int kPartsPerThread = 4;

  std::vector<std::int32_t> pipes;
  // Nodes of one part, by the pipe after which they are solved, and pipes
  // whose ends are all such nodes (or none), by the pipe after which both
  // ends are written.
  PartGroups own_nodes_after_pipe;
  PartGroups own_pipes_final_after_pipe;
  // Nodes with pipes in more than one part, in the order the step solves
  // them, part t's [shared_node_bounds[t], shared_node_bounds[t + 1]); and
  // the pipes with an end at one of them, likewise.
  std::vector<std::int32_t> shared_nodes;
  std::vector<std::int32_t> shared_node_bounds;
  std::vector<std::int32_t> open_pipes;
  std::vector<std::int32_t> open_pipe_bounds;
  int parts() const { return pipes.empty() ? 0 : static_cast<int>(pipes.size()) - 1; }
};

// The phases of a step in part `part`: first its pipes in order, each node of
// its own solved right after its last pipe and each pipe of its own finished
// once both ends are written; then its share of the nodes where parts meet;
// then its share of the pipes that end at them.
template <typename Advance, typename Solve, typename Finish>
void runOwnPart(const WorkSplit& split, int part, Advance&& advance, Solve&& solve, Finish&& finish) {
  const auto t = static_cast<std::size_t>(part);
  for (std::int32_t p = split.pipes[t]; p < split.pipes[t + 1]; ++p) {
    const auto q = static_cast<std::size_t>(p);
    advance(q);
    for (std::int32_t k = split.own_nodes_after_pipe.start[q]; k < split.own_nodes_after_pipe.start[q + 1];
         ++k)
      solve(split.own_nodes_after_pipe.items[static_cast<std::size_t>(k)]);
    for (std::int32_t k = split.own_pipes_final_after_pipe.start[q];
         k < split.own_pipes_final_after_pipe.start[q + 1]; ++k)
      finish(split.own_pipes_final_after_pipe.items[static_cast<std::size_t>(k)]);
  }
}

template <typename Solve>
void solveSharedPart(const WorkSplit& split, int part, Solve&& solve) {
  const auto t = static_cast<std::size_t>(part);
  for (std::int32_t k = split.shared_node_bounds[t]; k < split.shared_node_bounds[t + 1]; ++k)
    solve(split.shared_nodes[static_cast<std::size_t>(k)]);
}

template <typename Finish>
void finishOpenPart(const WorkSplit& split, int part, Finish&& finish) {
  const auto t = static_cast<std::size_t>(part);
  for (std::int32_t k = split.open_pipe_bounds[t]; k < split.open_pipe_bounds[t + 1]; ++k)
    finish(split.open_pipes[static_cast<std::size_t>(k)]);
}

// Bounds of `parts` contiguous ranges of items whose costs are `cost`, each
// near an equal share of the total.
std::vector<std::int32_t> splitByCost(std::span<const double> cost, int parts);

// The split of a grid whose pipes have `pipe_points` points and end at the
// nodes `pipe_end_nodes` (-1: none) among `node_count` nodes. A pipe costs
// its points, a node its pipe ends and one for its own law.
WorkSplit workSplit(std::span<const std::int32_t> pipe_points,
                    std::span<const std::pair<std::int32_t, std::int32_t>> pipe_end_nodes,
                    std::size_t node_count, int parts);

}  // namespace pemvo
