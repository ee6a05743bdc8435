#include "interior.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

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

  const double* head = pipe.head.data();
  const double* velocity = pipe.velocity.data();
  double* filtered = pipe.filtered_velocity.data();
  double* h_next = new_head.data();
  double* v_next = new_velocity.data();
  const double two_b = 2.0 * b;

  // Updates the filter of point i and returns the heads carried forward
  // along C+ and backward along C- from it.
  auto characteristics = [&](auto v, auto vf_old, auto h, auto abs_v) {
    const auto vf = vf_old + (v - vf_old) * alpha;
    const auto friction = r * v * abs_v + k_u * (v - vf);
    return std::tuple{vf, h + b * v - friction, h - b * v + friction};
  };

  // Two neighbouring points at a time, as one SIMD register of every x86-64
  // processor holds them; each lane does the scalar arithmetic, so results
  // do not depend on the width. Point i takes the C+ of point i-1 and the
  // C- of point i+1, so the characteristics of the pair (i, i+1) complete
  // points i-1 and i together with the C+ pair formed just before. One loop
  // thus reads and writes every array once, as a plain copy would.
  using Pair = double __attribute__((vector_size(16)));
  using PairBits = std::uint64_t __attribute__((vector_size(16)));
  constexpr std::uint64_t kMagnitude = ~(std::uint64_t{1} << 63);  // clears the sign bit
  const auto load = [](const double* at) {
    Pair pair;
    std::memcpy(&pair, at, sizeof pair);
    return pair;
  };
  const auto store = [](double* at, Pair pair) { std::memcpy(at, &pair, sizeof pair); };
  const auto pairAt = [&](int i) {
    const Pair v = load(velocity + i);
    const auto [vf, c_plus, c_minus] =
        characteristics(v, load(filtered + i), load(head + i), Pair(PairBits(v) & kMagnitude));
    store(filtered + i, vf);
    return std::pair{c_plus, c_minus};
  };

  auto [p_prev, m_first] = pairAt(0);
  ends.c_minus = m_first[1];
  int i = 2;
  for (; i + 1 < points; i += 2) {
    const auto [p, m] = pairAt(i);
    store(h_next + i - 1, (p_prev + m) * 0.5);
    store(v_next + i - 1, (p_prev - m) / two_b);
    p_prev = p;
  }
  // p_prev now holds the C+ of points i-2 and i-1.
  if (i == points) {
    ends.c_plus = p_prev[0];
  } else {  // an odd number of points leaves the last one alone; its C+ leaves the pipe
    const auto [vf, c_plus_leaving, m] =
        characteristics(velocity[i], filtered[i], head[i], std::abs(velocity[i]));
    filtered[i] = vf;
    h_next[i - 1] = (p_prev[0] + m) * 0.5;
    v_next[i - 1] = (p_prev[0] - m) / two_b;
    ends.c_plus = p_prev[1];
  }
  ends.area = pipe.area;
  ends.b = b;
}

}  // namespace pemvo
