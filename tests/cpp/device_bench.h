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
  std::vector<PointArray> new_head;
  std::vector<PointArray> new_velocity;
  NodeState node;
  double dt = 0.01;
  double p_vapor_head = -14.0 * 2.31;
  CavitationModel model = CavitationModel::LegacyClamp;

  // Value of a pipe end no boundary has written.
  static constexpr double kUnwritten = -999.0;

  // A pipe of 1000 ft and 3 grid points with impedance b and area; returns its index.
  std::int32_t addPipe(double c_plus, double c_minus, double b = 100.0, double area = 1.0) {
    PipeState pipe;
    pipe.num_points = 3;
    pipe.length = 1000.0;
    pipe.area = area;
    pipes.push_back(pipe);
    ends.push_back({area, b, c_plus, c_minus});
    new_head.emplace_back(3, kUnwritten);
    new_velocity.emplace_back(3, kUnwritten);
    return static_cast<std::int32_t>(pipes.size() - 1);
  }

  // A pipe ending at the node, bringing the head c_plus; returns its index.
  std::int32_t addInPipe(double area, double b, double c_plus) {
    node.in_pipes.push_back(addPipe(c_plus, 0.0, b, area));
    return node.in_pipes.back();
  }
  // A pipe starting at the node, bringing the head c_minus.
  std::int32_t addOutPipe(double area, double b, double c_minus) {
    node.out_pipes.push_back(addPipe(0.0, c_minus, b, area));
    return node.out_pipes.back();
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
  // Admittance sum S of the node's pipes, ft^2/s.
  double s() const {
    double sum = 0.0;
    for (const PipeEndCoefficients& end : ends) sum += end.area / end.b;
    return sum;
  }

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
