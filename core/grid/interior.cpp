#include "interior.h"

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

void advancePipeInterior(PipeState& pipe, const FrictionSettings& settings, std::vector<double>& new_head,
                         std::vector<double>& new_velocity, PipeEndCoefficients& ends,
                         std::vector<double>& p_scratch, std::vector<double>& m_scratch) {
  const int last = pipe.num_points - 1;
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
  double* p = p_scratch.data();
  double* m = m_scratch.data();
  for (int i = 0; i <= last; ++i) {
    const double v = velocity[i];
    filtered[i] = filtered[i] + (v - filtered[i]) * alpha;
    const double friction = r * v * std::abs(v) + k_u * (v - filtered[i]);
    p[i] = head[i] + b * v - friction;  // carried forward along C+
    m[i] = head[i] - b * v + friction;  // carried backward along C-
  }
  double* h_next = new_head.data();
  double* v_next = new_velocity.data();
  for (int i = 1; i < last; ++i) {
    h_next[i] = (p[i - 1] + m[i + 1]) * 0.5;
    v_next[i] = (p[i - 1] - m[i + 1]) / (2.0 * b);
  }
  ends.area = pipe.area;
  ends.b = b;
  ends.c_plus = p[last - 1];
  ends.c_minus = m[1];
}

}  // namespace pemvo
