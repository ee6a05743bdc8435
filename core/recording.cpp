#include "recording.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "grid/cavitation.h"

namespace pemvo {

namespace {
template <typename T>
std::vector<T>* reserved(SeriesMap<T>& map, const std::string& id, std::size_t steps) {
  std::vector<T>& series = map[id];
  series.reserve(steps);
  return &series;
}

bool nonFinite(double x) {
  return std::isnan(x) || std::abs(x) > std::numeric_limits<double>::max();
}

void checkNode(const NodeState& node, double head) {
  const std::string& id = node.input.id;
  if (nonFinite(head))
    throw std::runtime_error("Numerical instability: NaN/Inf detected in head for node '" + id + "'");
  if (nonFinite(node.cavity_volume))
    throw std::runtime_error("Numerical instability: NaN/Inf detected in cavity volume for node '" + id +
                             "'");
  if (node.cavity_volume < -1e-9)
    throw std::runtime_error("Non-physical state: Negative cavity volume detected for node '" + id + "'");
  if (nonFinite(node.valve_position))
    throw std::runtime_error("Numerical instability: NaN/Inf detected in valve position for node '" + id +
                             "'");
  if (node.valve_position < -1e-9 || node.valve_position > 1.000000001)
    throw std::runtime_error("Non-physical state: Valve position out of bounds for node '" + id + "'");
}
}  // namespace

StepRecorder::StepRecorder(SimulationResults& results, const std::vector<NodeInput>& nodes,
                           const std::vector<PipeInput>& pipes, std::size_t steps)
    : results_(results), nodes_(nodes), pipes_(pipes), steps_(steps) {
  results_.time.reserve(steps);
  node_series_.reserve(nodes.size());
  for (const NodeInput& node : nodes) {
    NodeSeries series{
        reserved(results_.node_head, node.id, steps),
        reserved(results_.node_pressure, node.id, steps),
        reserved(results_.node_cavitation, node.id, steps),
        reserved(results_.node_cavity_volume, node.id, steps),
        reserved(results_.node_cavity_active, node.id, steps),
        reserved(results_.node_cavity_collapse_flag, node.id, steps),
        reserved(results_.node_cavity_collapse_count, node.id, steps),
    };
    if (node.type == node_kind::Pump) series.pump_speed = reserved(results_.pump_speed, node.id, steps);
    if (node.type == node_kind::Turbine)
      series.turbine_speed = reserved(results_.turbine_speed, node.id, steps);
    node_series_.push_back(series);
  }
  pipe_flow_.reserve(pipes.size());
  for (const PipeInput& pipe : pipes) pipe_flow_.push_back(reserved(results_.pipe_flow_gpm, pipe.id, steps));
}

void StepRecorder::createValveSeries() {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const NodeInput& node = nodes_[i];
    NodeSeries& series = node_series_[i];
    series.valve_position = reserved(results_.valve_position, node.id, steps_);
    series.valve_velocity = reserved(results_.valve_velocity, node.id, steps_);
    if (node.type == node_kind::Valve || node.type == node_kind::Turbine)
      series.valve_setting = reserved(results_.valve_setting, node.id, steps_);
  }
  valve_series_created_ = true;
}

void StepRecorder::record(const std::vector<NodeState>& node_states,
                          const std::vector<PipeState>& pipe_states, double p_vapor_head) {
  if (!valve_series_created_) createValveSeries();
  const double vapour_psi = p_vapor_head / 2.31;
  for (std::size_t i = 0; i < node_states.size(); ++i) {
    const NodeState& node = node_states[i];
    const double head = representativeHead(node, pipe_states);
    const double pressure = (head - node.input.elevation) / 2.31;
    checkNode(node, head);
    NodeSeries& series = node_series_[i];
    series.head->push_back(head);
    series.pressure->push_back(pressure);
    series.cavitation->push_back(atVapourPressure(pressure, vapour_psi) ? 1 : 0);
    series.cavity_volume->push_back(node.cavity_volume);
    series.cavity_active->push_back(node.cavity_active ? 1 : 0);
    series.collapse_flag->push_back(node.cavity_collapse_flag ? 1 : 0);
    series.collapse_count->push_back(node.cavity_collapse_count);
    series.valve_position->push_back(node.valve_position);
    series.valve_velocity->push_back(node.valve_velocity);
    if (series.valve_setting) series.valve_setting->push_back(node.input.current_setting);
    if (series.pump_speed) series.pump_speed->push_back(node.input.current_speed);
    if (series.turbine_speed) series.turbine_speed->push_back(node.input.current_speed);
  }
  for (std::size_t p = 0; p < pipe_states.size(); ++p) {
    const PipeState& pipe = pipe_states[p];
    double sum = 0.0;
    for (const double v : pipe.velocity) {
      if (nonFinite(v))
        throw std::runtime_error("Numerical instability: NaN/Inf detected in flow velocity for pipe '" +
                                 pipes_[p].id + "'");
      sum += v;
    }
    const double mean = pipe.num_points > 0 ? sum / pipe.num_points : 0.0;
    pipe_flow_[p]->push_back(mean * pipe.area / 0.002228);
  }
}

}  // namespace pemvo
