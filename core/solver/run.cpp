#include <chrono>
#include <cmath>
#include <optional>

#include "../nodes/demand_law.h"
#include "memory_need.h"
#include "progress.h"
#include "recording.h"
#include "solver.h"
#include "thread_choice.h"

namespace pemvo {

namespace {
// The optional flow series of each node: under the orifice model its demand
// wherever one can be drawn (a nonzero demand or a demand schedule), and its
// leak wherever one can open (a nonzero coefficient or an emitter schedule).
// Other nodes record neither, which keeps the results of large networks small.
// Vessels and air valves record their gas, open tanks their water surface.
std::vector<NodeFlowSeries> flowSeries(const std::vector<NodeInput>& nodes, DemandModel model,
                                       const ScheduleSet& schedules) {
  std::vector<NodeFlowSeries> series(nodes.size());
  const bool orifice = model == DemandModel::Orifice;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // A device that discharges out of the network or feeds it records that flow as its demand.
    const NodeType type = nodes[i].type;
    series[i].device = type == node_kind::HydropneumaticTank || type == node_kind::AirValve ||
                       type == node_kind::Standpipe || type == node_kind::FeedTank;
    if (type == node_kind::ReliefValve || type == node_kind::RuptureDisk || type == node_kind::FeedTank ||
        type == node_kind::SurgeAnticipator) {
      series[i].demand = true;
      continue;
    }
    if (!hasDemandLaw(nodes[i].type)) continue;
    series[i].demand = orifice && (nodes[i].demand != 0.0 || schedules.demand.contains(nodes[i].id));
    series[i].emitter = nodes[i].emitter_coefficient != 0.0 || schedules.emitter.contains(nodes[i].id);
  }
  return series;
}

// The envelope handed back per pipe, times in s.
void takeEnvelope(const HeadEnvelope& envelope, const std::vector<PipeInput>& pipes, double dt,
                  SimulationResults& results) {
  for (auto* map : {&results.pipe_head_max, &results.pipe_head_min, &results.pipe_head_max_time,
                    &results.pipe_head_min_time})
    map->reserve(pipes.size());
  const auto times = [dt](std::span<const std::int32_t> steps) {
    std::vector<double> out(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) out[i] = static_cast<double>(steps[i]) * dt;
    return out;
  };
  for (std::size_t p = 0; p < envelope.pipeCount(); ++p) {
    const std::span<const double> max_head = envelope.maxHead(p);
    const std::span<const double> min_head = envelope.minHead(p);
    results.pipe_head_max[pipes[p].id].assign(max_head.begin(), max_head.end());
    results.pipe_head_min[pipes[p].id].assign(min_head.begin(), min_head.end());
    results.pipe_head_max_time[pipes[p].id] = times(envelope.maxStep(p));
    results.pipe_head_min_time[pipes[p].id] = times(envelope.minStep(p));
  }
}
}  // namespace

SimulationResults MOCSolver::run(double total_time, const RunArguments& arguments,
                                 const RunOptions& options) {
  const RunArguments& a = arguments;
  validateRun(total_time, a.dt, a.usf_tau, a.p_vapor_psi, a.k_bru, a.gas_void_fraction);
  RecordSelection selection = validateRecording(options);
  if (options.extra_series)
    selection.flows = flowSeries(nodes_, a.demand_model.value_or(parameters_.demand_model), schedules_);
  selection.pipe_cavities = options.extra_series;
  selection.node_extremes = options.envelopes;
  const auto steps = static_cast<std::int32_t>(std::ceil(total_time / a.dt));
  const std::size_t kept_steps =
      static_cast<std::size_t>(steps / options.record_every) + (options.record_initial ? 1 : 0);
  MemoryNeed need;
  need.grid_bytes =
      gridBytes(pipes_, a.dt, a.unsteady_friction, a.cavitation_model.value_or(parameters_.cavitation_model));
  need.series_bytes = static_cast<double>(kept_steps) *
                      static_cast<double>(StepRecorder::bytesPerStep(nodes_, pipes_, selection));
  requireMemory(need, kept_steps, options.max_memory_bytes);

  parameters_.dt = a.dt;
  parameters_.p_vapor_head = a.p_vapor_psi * kPsiToFt;
  if (a.cavitation_model) parameters_.cavitation_model = *a.cavitation_model;
  if (a.demand_model) parameters_.demand_model = *a.demand_model;
  parameters_.usf_tau = a.usf_tau;
  parameters_.k_bru = a.k_bru;
  parameters_.gas_void_fraction = a.gas_void_fraction;
  parameters_.unsteady_friction = a.unsteady_friction;
  const double dt = parameters_.dt;

  initGrid(options.envelopes);
  // threads = 0 chooses from the run's own step times (see ThreadChoice).
  std::optional<ThreadChoice> choice;
  if (options.threads == 0 && mostAutomaticThreads() > 1) choice.emplace(mostAutomaticThreads());
  std::int32_t stepping_threads = choice ? choice->threads() : options.threads;
  // The choice tries counts up to the most: their threads are made once.
  if (choice) useThreads(mostAutomaticThreads());
  useThreads(stepping_threads);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point run_start = Clock::now();

  SimulationResults results;
  StepRecorder recorder(results, nodes_, pipes_, kept_steps, std::move(selection));
  // The state the run starts from counts for the extremes and, when asked, is the first row.
  if (options.record_initial) results.time.push_back(0.0);
  recorder.record(node_states_, pipe_states_, mean_flow_gpm_, max_cavity_volume_, parameters_.p_vapor_head,
                  parameters_.cavitation_model, 0.0, options.record_initial, false);
  ProgressReporter progress(options.progress, steps);
  for (std::int32_t i = 0; i < steps; ++i) {
    // Times are i * dt, never accumulated, so long runs do not drift.
    applySchedules(static_cast<double>(i) * dt);
    if (choice && choice->threads() != stepping_threads) useThreads(stepping_threads = choice->threads());
    const Clock::time_point start = choice ? Clock::now() : Clock::time_point{};
    stepMOC();
    const double time = static_cast<double>(i + 1) * dt;
    const bool keep = (i + 1) % options.record_every == 0;
    if (keep) results.time.push_back(time);
    // The threads that stepped also record: each its share of the nodes and pipes.
    recorder.record(node_states_, pipe_states_, mean_flow_gpm_, max_cavity_volume_, parameters_.p_vapor_head,
                    parameters_.cavitation_model, time, keep, true, pool_.get());
    if (choice) {
      // The choice weighs the whole step, recording included, since that is what the threads share.
      const Clock::time_point end = Clock::now();
      choice->stepTook(std::chrono::duration<double>(end - start).count(),
                       std::chrono::duration<double>(end - run_start).count());
    }
    progress.stepDone(i + 1);
    if (options.stop != nullptr && *options.stop) break;
  }
  recorder.finish();
  if (options.envelopes) takeEnvelope(envelope_, pipes_, dt, results);
  // A stopped run has not reached its end: no last report says it has.
  if (options.stop == nullptr || !*options.stop) progress.finish();
  return results;
}

}  // namespace pemvo
