#include "work_split.h"

#include <algorithm>

namespace pemvo {

std::vector<std::int32_t> splitByCost(std::span<const double> cost, int parts) {
  double total = 0.0;
  for (const double c : cost) total += c;
  std::vector<std::int32_t> bounds(static_cast<std::size_t>(parts) + 1,
                                   static_cast<std::int32_t>(cost.size()));
  bounds[0] = 0;
  double done = 0.0;
  int next = 1;
  for (std::size_t i = 0; i < cost.size() && next < parts; ++i) {
    done += cost[i];
    // Cut after the item that brings the running cost to the next share.
    while (next < parts && done >= total * next / parts)
      bounds[static_cast<std::size_t>(next++)] = static_cast<std::int32_t>(i + 1);
  }
  return bounds;
}

namespace {
// Items whose `key` is not negative, grouped by key, in item order.
PartGroups groupBy(const std::vector<std::int32_t>& key, std::size_t groups_count) {
  PartGroups groups;
  groups.start.assign(groups_count + 1, 0);
  for (const std::int32_t k : key)
    if (k >= 0) ++groups.start[static_cast<std::size_t>(k) + 1];
  for (std::size_t g = 0; g < groups_count; ++g) groups.start[g + 1] += groups.start[g];
  groups.items.assign(static_cast<std::size_t>(groups.start.back()), 0);
  std::vector<std::int32_t> fill(groups.start.begin(), groups.start.end() - 1);
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] >= 0)
      groups.items[static_cast<std::size_t>(fill[static_cast<std::size_t>(key[i])]++)] =
          static_cast<std::int32_t>(i);
  return groups;
}
}  // namespace

WorkSplit workSplit(std::span<const std::int32_t> pipe_points,
                    std::span<const std::pair<std::int32_t, std::int32_t>> pipe_end_nodes,
                    std::size_t node_count, int parts) {
  WorkSplit split;
  const std::size_t pipe_count = pipe_points.size();
  std::vector<double> cost(pipe_points.begin(), pipe_points.end());
  split.pipes = splitByCost(cost, parts);
  std::vector<std::int32_t> part_of(pipe_count);
  for (int part = 0; part < parts; ++part)
    for (std::int32_t p = split.pipes[static_cast<std::size_t>(part)];
         p < split.pipes[static_cast<std::size_t>(part) + 1]; ++p)
      part_of[static_cast<std::size_t>(p)] = part;

  // Each node's last pipe, pipe ends, and the parts its pipes lie in.
  std::vector<std::int32_t> last_pipe(node_count, -1);
  std::vector<std::int32_t> ends(node_count, 0);
  std::vector<std::int32_t> first_part(node_count, -1);
  std::vector<bool> shared(node_count, false);
  for (std::size_t p = 0; p < pipe_count; ++p)
    for (const std::int32_t end : {pipe_end_nodes[p].first, pipe_end_nodes[p].second}) {
      if (end < 0) continue;
      const auto i = static_cast<std::size_t>(end);
      last_pipe[i] = std::max(last_pipe[i], static_cast<std::int32_t>(p));
      ++ends[i];
      if (first_part[i] < 0) first_part[i] = part_of[p];
      if (first_part[i] != part_of[p]) shared[i] = true;
    }

  std::vector<std::int32_t> own_key(node_count, -1);
  std::vector<std::int32_t> shared_key(node_count, -1);
  for (std::size_t i = 0; i < node_count; ++i) (shared[i] ? shared_key : own_key)[i] = last_pipe[i];
  split.own_nodes_after_pipe = groupBy(own_key, pipe_count);
  // In the step's order: by last pipe, then by index.
  split.shared_nodes = groupBy(shared_key, pipe_count).items;

  std::vector<std::int32_t> final_after(pipe_count, -1);
  for (std::size_t p = 0; p < pipe_count; ++p) {
    bool open = false;
    auto after = static_cast<std::int32_t>(p);
    for (const std::int32_t end : {pipe_end_nodes[p].first, pipe_end_nodes[p].second}) {
      if (end < 0) continue;
      open = open || shared[static_cast<std::size_t>(end)];
      after = std::max(after, last_pipe[static_cast<std::size_t>(end)]);
    }
    if (open)
      split.open_pipes.push_back(static_cast<std::int32_t>(p));
    else
      final_after[p] = after;
  }
  split.own_pipes_final_after_pipe = groupBy(final_after, pipe_count);

  cost.resize(split.shared_nodes.size());
  for (std::size_t k = 0; k < cost.size(); ++k)
    cost[k] = 1.0 + ends[static_cast<std::size_t>(split.shared_nodes[k])];
  split.shared_node_bounds = splitByCost(cost, parts);
  cost.resize(split.open_pipes.size());
  for (std::size_t k = 0; k < cost.size(); ++k)
    cost[k] = pipe_points[static_cast<std::size_t>(split.open_pipes[k])];
  split.open_pipe_bounds = splitByCost(cost, parts);
  return split;
}

}  // namespace pemvo
