#pragma once

#include <cstdint>
#include <vector>

#include "grid/node_state.h"
#include "nodes/boundary.h"

namespace pemvo::test_support {

// Pipe ends with chosen characteristics and impedances, for driving one
// node's boundary step by hand.
struct BoundaryRig {
  std::vector<PipeState> pipes;
  std::vector<PipeEndCoefficients> ends;
  std::vector<std::vector<double>> new_head;
  std::vector<std::vector<double>> new_velocity;
  double dt = 0.01;
  double p_vapor_head = -14.0 * 2.31;
  CavitationModel model = CavitationModel::LegacyClamp;

  // A pipe of impedance R = b / area (s/ft^2) whose C+ reaches its end and
  // whose C- reaches its start.
  std::int32_t addPipe(double area, double b, double c_plus, double c_minus, double length = 1000.0) {
    PipeState pipe;
    pipe.num_points = 2;
    pipe.length = length;
    pipe.area = area;
    pipes.push_back(pipe);
    ends.push_back({area, b, c_plus, c_minus});
    new_head.push_back({0.0, 0.0});
    new_velocity.push_back({0.0, 0.0});
    return static_cast<std::int32_t>(pipes.size() - 1);
  }

  BoundaryContext context() { return {pipes, ends, new_head, new_velocity, dt, p_vapor_head, model}; }

  double endHead(std::int32_t p) const { return new_head[p].back(); }
  double startHead(std::int32_t p) const { return new_head[p].front(); }
  // Flow (ft^3/s) in the pipe's direction at its end and at its start.
  double endFlow(std::int32_t p) const { return ends[p].area * new_velocity[p].back(); }
  double startFlow(std::int32_t p) const { return ends[p].area * new_velocity[p].front(); }
};

inline NodeState deviceNode(NodeInput input, std::vector<std::int32_t> in_pipes,
                            std::vector<std::int32_t> out_pipes) {
  NodeState node = buildNodeState(input);
  node.in_pipes = std::move(in_pipes);
  node.out_pipes = std::move(out_pipes);
  return node;
}

}  // namespace pemvo::test_support
