#pragma once

#include <cstdint>
#include <vector>

#include "../controls/control_rule_state.h"
#include "../grid/node_state.h"

namespace pemvo {

// True while a pump control valve sequence on this pump is closing its valve:
// the sequence then owns the pump's speed and the ramp stands aside.
bool heldByControlValve(const std::vector<ControlRuleState>& rules, std::int32_t pump_index);

// Moves a powered pump's speed toward its command by at most 100 % per
// ramp_time; without a ramp time the speed jumps to the command.
void rampPumpSpeed(NodeState& pump, double dt, bool held_by_control_valve);

// The ramp of every Pump, in node order, between the control rules and the
// pipe pass of a step.
void rampPumpSpeeds(std::vector<NodeState>& nodes, const std::vector<ControlRuleState>& rules, double dt);

}  // namespace pemvo
