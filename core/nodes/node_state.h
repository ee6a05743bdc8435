#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "../base/records.h"
#include "../grid/initial_conditions.h"
#include "../grid/pipe_state.h"

namespace pemvo {

struct SuterCharacteristics;

// Which way an AirValve lets air pass: both (large orifice in, small out),
// out only, in only, or both with the outflow throttled to a smaller
// orifice once the pocket's pressure rises past a switch point.
enum class AirValveKind : std::int32_t { DoubleActing = 0, Release = 1, VacuumBreaker = 2, AntiSlam = 3 };

// The kind an air_valve_type names; false for a name that is none of
// "double_acting", "release", "vacuum_breaker", "anti_slam".
bool parseAirValveKind(std::string_view name, AirValveKind& kind);

// A surge anticipating valve's cycle: shut and waiting for its trigger, held
// open, closing, and shut for the rest of the run.
enum class AnticipatorPhase : std::int32_t { Armed = 0, Open = 1, Closing = 2, Done = 3 };

// Life cycle of a discrete vapour cavity at a node.
enum class CavityState : std::int32_t { None = 0, Open = 1, Collapsing = 2 };

// Runtime record of one node. `input` is the node as registered (with the
// port and area floors of buildNodeState) and is never written by the run;
// the settings that schedules, rules, setters and the machines themselves
// change during a run live in their own fields below it.
struct NodeState {
  // The step's and the recorder's per-step reads first, in the first cache lines.
  double valve_position = 1.0;  // fraction open, 0..1
  double valve_velocity = 0.0;  // 1/s
  double cavity_volume = 0.0;   // ft^3
  double gas_constant =
      0.0;  // node cavity's free gas under DGCM; vessel p V^n constant; air-valve air mass in slug
  double step_head = 0.0;  // ft, the head its boundary left at its first pipe end in the last step
  std::int32_t cavity_collapse_count = 0;
  CavityState cavity_state = CavityState::None;
  bool check_closing = false;  // CheckValve disc follows its closing law
  bool cavity_active = false;
  bool cavity_collapse_flag = false;
  bool has_power = true;                // Pump motor powered / Turbine generator connected
  double opening = 100.0;               // % open (Valve, Turbine, PRV, PSV, PBV)
  double speed = 100.0;                 // % of rated speed (Pump, Turbine)
  double demand = 0.0;                  // GPM, positive leaves a Junction/OutflowNode
  double head = 100.0;                  // ft HGL: fixed head, set point, ...
  double emitter_coefficient = 0.0;     // GPM/psi^b of the leak law C p^b (a schedule opens a burst)
  double demand_reference_psi = 0.0;    // p0 of the orifice demand law; 0 keeps the demand fixed
  double demand_flow_gpm = 0.0;         // demand drawn in the last step (as `demand`: positive leaving)
  double emitter_flow_gpm = 0.0;        // leak outflow in the last step
  std::vector<std::int32_t> in_pipes;   // pipes ending here (node at point N)
  std::vector<std::int32_t> out_pipes;  // pipes starting here (node at point 0)
  NodeInput input;
  double command_speed = 100.0;  // % of rated speed the pump ramps toward
  double surface_head = 0.0;     // ft HGL, Standpipe water surface
  double gas_volume_now = 0.0;   // ft^3, vessel gas or air-valve pocket
  double tank_flow_gpm = 0.0;    // GPM into a hydropneumatic tank
  double rated_torque = 0.0;     // lb*ft
  // Pump: complete characteristics (a published set or the user's table),
  // null for the design-curve pump; the shaft torque of the last step.
  const SuterCharacteristics* characteristics = nullptr;
  double shaft_torque = 0.0;                                 // lb*ft, positive against pumping rotation
  AirValveKind air_valve_kind = AirValveKind::DoubleActing;  // parsed from input.air_valve_type
  // SurgeAnticipator: its trigger pump by index (-1 none), whether that pump has lost its power
  // (set by the solver before each boundary pass), its phase and the time since it was triggered.
  std::int32_t trigger_node = -1;
  bool trigger_power_lost = false;
  AnticipatorPhase anticipator_phase = AnticipatorPhase::Armed;
  double anticipator_clock = 0.0;  // s
  // Dynamic CheckValve: the in-pipe velocity of the last step, the reverse
  // velocity V_R it slams at (set as the flow passes zero; < 0 before), and
  // the reverse velocity it stopped when it slammed.
  double check_last_velocity = 0.0;  // ft/s
  double slam_velocity = -1.0;       // ft/s
  double slammed_velocity = 0.0;     // ft/s
};

// Asks the memory system for the front of a node's record ahead of its use:
// the state, the settings, the incidence and the input up to the elevation,
// which is what a step reads and records of all but the rarer devices.
inline void prefetchNode(const NodeState& node) {
  constexpr std::size_t kFront = offsetof(NodeState, input) + offsetof(NodeInput, elevation) + sizeof(double);
  const char* record = reinterpret_cast<const char*>(&node);
  for (std::size_t offset = 0; offset < kFront; offset += 64) __builtin_prefetch(record + offset, 1);
}

// Head of a node without pipes: a standpipe's water surface, else its set head.
inline double ownHead(const NodeState& node) {
  return node.input.type == node_kind::Standpipe ? node.surface_head : node.head;
}

// Head at the node as the pipes hold it now: the end of its first incoming
// pipe, else the start of its first outgoing pipe, else its own head.
double currentHead(const NodeState& node, const std::vector<PipeState>& pipes);

// What the initial-head rule sees of the node with this index among a run's
// node states (its kind and own head); an end without a node for index < 0.
PipeEndNode pipeEndNode(std::int32_t index, const std::vector<NodeState>& node_states);

// Runtime record of a node at the start of a run: its input with the port
// diameters guarded, the settings taken from the input and the kind's
// initial device state.
NodeState buildNodeState(const NodeInput& input);

}  // namespace pemvo
