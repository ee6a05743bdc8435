#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pemvo {

// Contiguous shares of a step's work for the threads of a pool: share t of
// the pipes is [pipes[t], pipes[t + 1]), of the boundary nodes (in the order
// the step solves them) [nodes[t], nodes[t + 1]).
struct WorkSplit {
  static constexpr int kPartsPerThread = 4;
  std::vector<std::int32_t> pipes;
  std::vector<std::int32_t> nodes;
  int parts() const { return pipes.empty() ? 0 : static_cast<int>(pipes.size()) - 1; }
};

// Bounds of `parts` contiguous ranges of items whose costs are `cost`, each
// near an equal share of the total.
std::vector<std::int32_t> splitByCost(std::span<const double> cost, int parts);

}  // namespace pemvo
