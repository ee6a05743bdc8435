#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "format.h"
#include "grid/pipe_grid.h"
#include "recording.h"
#include "solver.h"

namespace pemvo {

namespace {
constexpr double kMaxSteps = static_cast<double>(std::numeric_limits<std::int32_t>::max());

// Results are keyed by id: two nodes or pipes of one id would share, and so
// corrupt, one series.
template <typename Record>
void requireUniqueIds(const std::vector<Record>& records, const char* what) {
  std::unordered_set<std::string> seen;
  for (const Record& record : records)
    if (!seen.insert(record.id).second)
      throw std::invalid_argument(std::string("run() requires unique ") + what + " ids, got '" + record.id +
                                  "' twice");
}
}  // namespace

void MOCSolver::validateRun(double total_time, double dt_s, double tau) const {
  if (!(dt_s > 0.0)) throw std::invalid_argument("Timestep dt must be strictly positive");
  if (!(total_time >= 0.0)) throw std::invalid_argument("Total simulation time must be non-negative");
  if (!(tau > 0.0)) throw std::invalid_argument("Filter time constant usf_tau must be strictly positive");
  if (!std::isfinite(dt_s)) throw std::invalid_argument("Timestep dt must be finite");
  if (!std::isfinite(total_time)) throw std::invalid_argument("Total simulation time must be finite");
  if (!std::isfinite(tau)) throw std::invalid_argument("Filter time constant usf_tau must be finite");
  if (std::ceil(total_time / dt_s) > kMaxSteps)
    throw std::invalid_argument("run() supports at most 2147483647 steps, but total_time / dt is " +
                                formatG(total_time / dt_s));
  requireUniqueIds(nodes, "node");
  requireUniqueIds(pipes, "pipe");
  // A pipe without a positive finite length has no wave speed and would
  // fill the grid with NaN in the first step.
  for (const PipeInput& pipe : pipes) {
    if (!(pipe.length > 0.0) || !std::isfinite(pipe.length))
      throw std::invalid_argument("Pipe '" + pipe.id + "' must have a positive, finite length, got " +
                                  formatG(pipe.length) + " ft");
    if (pipe.length / (unadjustedWaveSpeed(pipe) * dt_s) >= kMaxSteps)
      throw std::invalid_argument("Pipe '" + pipe.id +
                                  "' needs more than 2147483647 reaches at dt = " + formatG(dt_s) + " s");
  }
}

SimulationResults MOCSolver::run(double total_time, double dt_s, double p_vapor_psi, double tau,
                                 double k_bru_value, std::optional<CavitationModel> model) {
  validateRun(total_time, dt_s, tau);
  dt = dt_s;
  p_vapor_head = p_vapor_psi * 2.31;
  if (model) cavitation_model = *model;
  usf_tau = tau;
  k_bru = k_bru_value;

  initGrid();
  const auto steps = static_cast<std::int32_t>(std::ceil(total_time / dt));

  SimulationResults results;
  StepRecorder recorder(results, nodes, pipes, static_cast<std::size_t>(steps));
  for (std::int32_t i = 0; i < steps; ++i) {
    // Times are i * dt, never accumulated, so long runs do not drift.
    applySchedules(static_cast<double>(i) * dt);
    stepMOC();
    results.time.push_back(static_cast<double>(i + 1) * dt);
    recorder.record(node_states, pipe_states, p_vapor_head);
  }
  recorder.finish();
  return results;
}

}  // namespace pemvo
