#include "interior.h"

#include <algorithm>
#include <cmath>

namespace pemvo {

namespace {
constexpr double kKinematicViscosity = 1.07e-5;  // ft^2/s, water
}  // namespace

double brunoneCoefficient(const PipeState& pipe, double k_bru) {
  if (k_bru >= 0.0) return k_bru;
  const double reynolds =
      std::abs(pipe.velocity[pipe.num_points / 2]) * pipe.diameter_ft / kKinematicViscosity;
  if (!(reynolds > 100.0)) return 0.0;
  // Shear-decay coefficient C*: constant in laminar flow, falling with Re in turbulent flow.
  double shear_decay = 0.00476;
  if (reynolds > 2000.0) {
    const double kappa = std::log10(14.3 / std::pow(reynolds, 0.05));
    shear_decay = 7.41 / std::pow(reynolds, kappa);
  }
  return std::sqrt(shear_decay) / 2.0;
}

namespace {
void prefetchArray(const PointArray& values, bool for_writing) {
  constexpr std::size_t kLine = 64 / sizeof(double);  // doubles per cache line
  for (std::size_t i = 0; i < values.size(); i += kLine) {
    if (for_writing)
      __builtin_prefetch(values.data() + i, 1);
    else
      __builtin_prefetch(values.data() + i, 0);
  }
}
}  // namespace

void prefetchPipe(const PipeState& pipe, const PointArray& new_head, const PointArray& new_velocity) {
  prefetchArray(pipe.head, false);
  prefetchArray(pipe.velocity, false);
  prefetchArray(pipe.filtered_velocity, true);
  prefetchArray(new_head, true);
  prefetchArray(new_velocity, true);
}

void advancePipeInterior(PipeState& pipe, const FrictionSettings& settings, std::span<double> new_head,
                         std::span<double> new_velocity, PipeEndCoefficients& ends) {
  const int points = pipe.num_points;
  const double dt = settings.dt;
  const double b = pipe.wave_speed / 32.2;
  const double r =
      (pipe.friction_factor * pipe.wave_speed * dt / pipe.diameter_ft + pipe.minor_loss_per_reach) / 64.4;
  // (V - V_f) / tau estimates the local acceleration, so the unsteady term
  // of one reach is k B dt / tau times the lag of V behind its filtered value.
  const double k_u = brunoneCoefficient(pipe, settings.k_bru) * b * dt / settings.usf_tau;
  const double alpha = dt / settings.usf_tau;

  const double* __restrict head = pipe.head.data();
  const double* __restrict velocity = pipe.velocity.data();
  double* __restrict filtered = pipe.filtered_velocity.data();
  double* __restrict h_next = new_head.data();
  double* __restrict v_next = new_velocity.data();

  // The characteristic values are formed block by block in two small arrays
  // that stay in L1, so the pass streams each grid array through memory
  // once. Slots 0 and 1 carry the last two points of the previous block.
  constexpr int kBlock = 512;
  double p[kBlock + 2];
  double m[kBlock + 2];
  for (int first = 0; first < points; first += kBlock) {
    const int end = std::min(first + kBlock, points);
    double* __restrict p_block = p + 2 - first;  // indexed by grid point
    double* __restrict m_block = m + 2 - first;
    for (int i = first; i < end; ++i) {
      const double v = velocity[i];
      const double vf = filtered[i] + (v - filtered[i]) * alpha;
      filtered[i] = vf;
      const double friction = r * v * std::abs(v) + k_u * (v - vf);
      p_block[i] = head[i] + b * v - friction;  // carried forward along C+
      m_block[i] = head[i] - b * v + friction;  // carried backward along C-
    }
    if (first == 0) ends.c_minus = m_block[1];
    // Interior points whose two feet are both formed by now.
    const int lo = std::max(first - 1, 1);
    const int hi = std::min(end - 1, points - 1);
    for (int i = lo; i < hi; ++i) {
      h_next[i] = (p_block[i - 1] + m_block[i + 1]) * 0.5;
      v_next[i] = (p_block[i - 1] - m_block[i + 1]) / (2.0 * b);
    }
    if (end == points) {
      ends.c_plus = p_block[points - 2];
    } else {
      p[0] = p_block[end - 2];
      p[1] = p_block[end - 1];
      m[0] = m_block[end - 2];
      m[1] = m_block[end - 1];
    }
  }
  ends.area = pipe.area;
  ends.b = b;
}

}  // namespace pemvo
