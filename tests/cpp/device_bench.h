#pragma once

#include <cstdint>
#include <vector>

#include "nodes/boundary.h"

namespace pemvo::testing {

// One node and the pipes around it, with hand-set characteristics: enough
// to run a single boundary step and read the pipe ends it wrote.
struct DeviceBench {
  std::vector<PipeState> pipes;
  std::vector<PipeEndCoefficients> ends;
  std::vector<std::vector<double>> new_head;
  std::vector<std::vector<double>> new_velocity;
  NodeState node;
  double dt = 0.01;
  double p_vapor_head = -14.0 * 2.31;
  CavitationModel model = CavitationModel::LegacyClamp;

  // A pipe of 1000 ft and 3 grid points with impedance b and area; returns its index.
  std::int32_t addPipe(double c_plus, double c_minus, double b = 100.0, double area = 1.0) {
    PipeState pipe;
    pipe.num_points = 3;
    pipe.length = 1000.0;
    pipe.area = area;
    pipes.push_back(pipe);
    ends.push_back({area, b, c_plus, c_minus});
    new_head.emplace_back(3, 0.0);
    new_velocity.emplace_back(3, 0.0);
    return static_cast<std::int32_t>(pipes.size() - 1);
  }

  // The node between an in-pipe carrying C+ and an out-pipe carrying C-.
  static DeviceBench inlinePair(NodeType type, double c_plus, double c_minus, double r_in = 100.0,
                                double r_out = 100.0) {
    DeviceBench bench;
    bench.node.input.type = type;
    bench.node.in_pipes = {bench.addPipe(c_plus, 0.0, r_in)};
    bench.node.out_pipes = {bench.addPipe(0.0, c_minus, r_out)};
    return bench;
  }

  BoundaryContext context() { return {pipes, ends, new_head, new_velocity, dt, p_vapor_head, model}; }

  double vapourHead() const { return node.input.elevation + p_vapor_head; }

  // Heads and flows (ft^3/s, towards the out-pipe) written at the inline pair.
  double headUp() const { return new_head[node.in_pipes.front()].back(); }
  double headDown() const { return new_head[node.out_pipes.front()].front(); }
  double flowIn() const {
    return ends[node.in_pipes.front()].area * new_velocity[node.in_pipes.front()].back();
  }
  double flowOut() const {
    return ends[node.out_pipes.front()].area * new_velocity[node.out_pipes.front()].front();
  }
};

}  // namespace pemvo::testing
