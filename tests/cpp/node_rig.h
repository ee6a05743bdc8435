#pragma once

#include <vector>

#include "grid/node_state.h"
#include "grid/pipe_state.h"
#include "nodes/boundary.h"

namespace pemvo::test_rig {

// One node with hand-set characteristics arriving at its pipe ends, so that a
// boundary step can be checked against values worked out by hand.
struct NodeRig {
  NodeState node;
  std::vector<PipeState> pipes;
  std::vector<PipeEndCoefficients> ends;
  std::vector<std::vector<double>> new_head;
  std::vector<std::vector<double>> new_velocity;
  double dt = 0.01;
  double p_vapor_head = -14.0 * 2.31;
  CavitationModel model = CavitationModel::LegacyClamp;

  // A pipe of the given area (ft^2) and B = a/g (s) ending at the node,
  // bringing the head c_plus; returns its index.
  std::int32_t addInPipe(double area, double b, double c_plus) {
    node.in_pipes.push_back(addPipe({area, b, c_plus, 0.0}));
    return node.in_pipes.back();
  }
  // A pipe starting at the node, bringing the head c_minus.
  std::int32_t addOutPipe(double area, double b, double c_minus) {
    node.out_pipes.push_back(addPipe({area, b, 0.0, c_minus}));
    return node.out_pipes.back();
  }

  BoundaryContext context() { return {pipes, ends, new_head, new_velocity, dt, p_vapor_head, model}; }

  // Head written at the node's first pipe end.
  double head() const {
    if (!node.in_pipes.empty()) return new_head[node.in_pipes.front()].back();
    return new_head[node.out_pipes.front()].front();
  }
  // Net flow into the node through the written velocities, ft^3/s.
  double inflow() const {
    double q = 0.0;
    for (const std::int32_t p : node.in_pipes) q += ends[p].area * new_velocity[p].back();
    for (const std::int32_t p : node.out_pipes) q -= ends[p].area * new_velocity[p].front();
    return q;
  }
  // Sums S and SC of the node's pipes.
  double s() const {
    double sum = 0.0;
    for (const PipeEndCoefficients& end : ends) sum += end.area / end.b;
    return sum;
  }

 private:
  std::int32_t addPipe(const PipeEndCoefficients& end) {
    PipeState pipe;
    pipe.num_points = 2;
    pipe.area = end.area;
    pipe.length = 1000.0;
    pipes.push_back(pipe);
    ends.push_back(end);
    new_head.emplace_back(2, -999.0);
    new_velocity.emplace_back(2, -999.0);
    return static_cast<std::int32_t>(pipes.size() - 1);
  }
};

}  // namespace pemvo::test_rig
