#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <vector>

#include "../base/constants.h"

namespace pemvo {

// Values at the grid points of one pipe, in memory chosen by the grid's owner.
using PointArray = std::pmr::vector<double>;

// Runtime grid of one pipe: N reaches, N + 1 points, point 0 at from_node.
struct PipeState {
  PipeState() = default;
  // Point arrays that take their memory from `memory`.
  explicit PipeState(std::pmr::memory_resource* memory)
      : head(memory),
        velocity(memory),
        previous_velocity(memory),
        friction_history(memory),
        creep_history(memory) {}

  // What the step reads comes first, in the first cache lines of the record.
  std::int32_t num_points = 0;
  double wave_speed = 0.0;            // ft/s, adjusted so one reach is crossed in dt
  double friction_factor = 0.0;       // Darcy-Weisbach f
  double diameter_ft = 0.0;           // ft
  double minor_loss_per_reach = 0.0;  // K per reach
  double area = 0.0;                  // ft^2
  PointArray head;                    // ft HGL, current time level
  PointArray velocity;                // ft/s, current time level
  PointArray previous_velocity;       // ft/s, the level before the current one (unsteady friction)
  PointArray friction_history;        // ft, convolution friction: its states point after point; else empty
  PointArray creep_history;  // ft, viscoelastic wall: pending creep of each element, point after point
  std::string from_node;
  std::string to_node;
  double length = 0.0;  // ft
};

// Sum of the values from the first grid point to the last, in that order.
inline double sumInGridOrder(std::span<const double> values) {
  double sum = 0.0;
  for (const double v : values) sum += v;
  return sum;
}

// Sums in grid order of four arrays at once. Each sum keeps its own order;
// only the four chains of additions overlap instead of waiting on each other.
inline void sumsInGridOrder(const std::span<const double> (&values)[4], double (&sums)[4]) {
  const std::size_t common =
      std::min(std::min(values[0].size(), values[1].size()), std::min(values[2].size(), values[3].size()));
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (std::size_t i = 0; i < common; ++i) {
    s0 += values[0][i];
    s1 += values[1][i];
    s2 += values[2][i];
    s3 += values[3][i];
  }
  sums[0] = s0, sums[1] = s1, sums[2] = s2, sums[3] = s3;
  for (int k = 0; k < 4; ++k)
    for (std::size_t i = common; i < values[k].size(); ++i) sums[k] += values[k][i];
}

// Mean flow through a pipe, GPM, from the sum of its `count` point
// velocities in grid order: their mean times its bore.
inline double meanFlowGpmOfSum(double sum, std::size_t count, double area) {
  const double mean = count == 0 ? 0.0 : sum / static_cast<double>(count);
  return mean * area / kGpmToCfs;
}

// Mean flow through a pipe, GPM: the mean of its point velocities, summed
// in grid order, times its bore.
inline double meanFlowGpm(std::span<const double> velocity, double area) {
  return meanFlowGpmOfSum(sumInGridOrder(velocity), velocity.size(), area);
}

// What the boundaries see of a pipe in a step. At the downstream end
// H = c_plus - b V, at the upstream end H = c_minus + b V.
struct PipeEndCoefficients {
  double area = 0.0;     // ft^2
  double b = 0.0;        // s, wave speed / g
  double c_plus = 0.0;   // ft, head of the C+ characteristic reaching point N
  double c_minus = 0.0;  // ft, head of the C- characteristic reaching point 0
};

}  // namespace pemvo
