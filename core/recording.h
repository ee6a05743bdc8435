#pragma once

#include <cstdint>
#include <vector>

#include "grid/node_state.h"
#include "grid/pipe_state.h"
#include "records.h"
#include "results.h"

namespace pemvo {

// Appends one step of the network's state to the results, checking every
// node and pipe first. The series of each node and pipe are looked up once,
// when the recorder is made, so a step costs no hashing.
class StepRecorder {
 public:
  StepRecorder(SimulationResults& results, const std::vector<NodeInput>& nodes,
               const std::vector<PipeInput>& pipes, std::size_t steps);

  // Throws runtime_error naming the first node or pipe holding a non-finite
  // or non-physical value.
  void record(const std::vector<NodeState>& node_states, const std::vector<PipeState>& pipe_states,
              double p_vapor_head);

 private:
  struct NodeSeries {
    std::vector<double>* head;
    std::vector<double>* pressure;
    std::vector<std::int32_t>* cavitation;
    std::vector<double>* cavity_volume;
    std::vector<std::int32_t>* cavity_active;
    std::vector<std::int32_t>* collapse_flag;
    std::vector<std::int32_t>* collapse_count;
    std::vector<double>* pump_speed = nullptr;
    std::vector<double>* turbine_speed = nullptr;
    std::vector<double>* valve_position = nullptr;  // valve series: created by the first step
    std::vector<double>* valve_velocity = nullptr;
    std::vector<double>* valve_setting = nullptr;
  };
  void createValveSeries();

  SimulationResults& results_;
  const std::vector<NodeInput>& nodes_;
  const std::vector<PipeInput>& pipes_;
  std::size_t steps_;
  std::vector<NodeSeries> node_series_;
  std::vector<std::vector<double>*> pipe_flow_;
  bool valve_series_created_ = false;
};

}  // namespace pemvo
