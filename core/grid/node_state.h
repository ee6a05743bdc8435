#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../records.h"
#include "pipe_state.h"

namespace pemvo {

// Runtime record of one node: its own copy of the input (which schedules,
// setters and controls write), device and cavity state, and incidence.
struct NodeState {
  // The step's and the recorder's per-step reads first, in the first cache lines.
  double valve_position = 1.0;  // fraction open, 0..1
  double valve_velocity = 0.0;  // 1/s
  double cavity_volume = 0.0;   // ft^3
  double step_head = 0.0;       // ft, the head its boundary left at its first pipe end in the last step
  std::int32_t cavity_collapse_count = 0;
  std::int32_t cavity_state = 0;  // 0 none, 1 open cavity, 2 collapsing
  bool check_closing = false;     // CheckValve disc follows its closing law
  bool cavity_active = false;
  bool cavity_collapse_flag = false;
  std::vector<std::int32_t> in_pipes;   // pipes ending here (node at point N)
  std::vector<std::int32_t> out_pipes;  // pipes starting here (node at point 0)
  NodeInput input;
  double command_speed = 100.0;  // % of rated speed the pump ramps toward
  double surface_head = 0.0;     // ft HGL, Standpipe water surface
  double gas_volume_now = 0.0;   // ft^3, vessel gas or air-valve pocket
  double gas_constant = 0.0;     // vessel p V^n constant; air-valve air mass in slug
  double tank_flow_gpm = 0.0;    // GPM into a hydropneumatic tank
  double rated_torque = 0.0;     // lb*ft
};

}  // namespace pemvo

namespace pemvo {

// Asks the memory system for the front of a node's record ahead of its use:
// the state, the incidence and the input up to the speed, which is what a
// step reads and records of all but the rarer devices.
inline void prefetchNode(const NodeState& node) {
  constexpr std::size_t kFront =
      offsetof(NodeState, input) + offsetof(NodeInput, current_speed) + sizeof(double);
  const char* record = reinterpret_cast<const char*>(&node);
  for (std::size_t offset = 0; offset < kFront; offset += 64) __builtin_prefetch(record + offset, 1);
}

// Head of a node without pipes: a standpipe's water surface, else its input head.
inline double ownHead(const NodeState& node) {
  return node.input.type == node_kind::Standpipe ? node.surface_head : node.input.head;
}

// Head at the node as the pipes hold it now: the end of its first incoming
// pipe, else the start of its first outgoing pipe, else its own head.
double currentHead(const NodeState& node, const std::vector<PipeState>& pipes);

// Runtime record of a node at the start of a run: its input copy with the
// port diameters guarded and the kind's initial device state.
NodeState buildNodeState(const NodeInput& input);

}  // namespace pemvo
