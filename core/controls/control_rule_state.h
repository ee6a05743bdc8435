#pragma once

#include <cstdint>
#include <string>

#include "../records.h"

namespace pemvo {

// Stage of a pump control valve sequence.
enum class PcvState : std::int32_t { Idle, Opening, Running, Closing };

// "idle", "opening", "running" or "closing".
const char* pcvStateName(PcvState state);

// Runtime record of one control rule, rebuilt by every initGrid.
struct ControlRuleState {
  ControlRuleInput rule;
  double integral = 0.0;        // PID: accumulated error x time
  double prev_error = 0.0;      // PID
  bool has_prev_error = false;  // PID
  bool active = false;          // Threshold, Deadband: output on
  double timer = -1.0;          // PCV: s since the current valve stroke began
  PcvState pcv_state = PcvState::Idle;
  std::int32_t monitored_pipe_index = -1;
  std::int32_t monitored_node_index = -1;
  std::int32_t controlled_node_index = -1;
};

}  // namespace pemvo
