#include "solver.h"

namespace pemvo {

using namespace node_kind;

namespace {
// Lookup, kind check and validation all happen before the map is touched.
void registerSchedule(MOCSolver& solver, std::unordered_map<std::string, Schedule>& schedules,
                      const std::string& id, const Schedule& schedule, const std::string& fn,
                      std::initializer_list<NodeType> allowed, const std::string& kinds_text) {
  const NodeInput& node = solver.findNodeInput(id, fn);
  requireNodeKind(node, id, fn, allowed, kinds_text);
  validateSchedule(schedule, fn);
  schedules[id] = schedule;
}
}  // namespace

void MOCSolver::setValveSchedule(const std::string& id, const Schedule& schedule) {
  registerSchedule(*this, valve_schedules, id, schedule, "set_valve_schedule()", {Valve, Turbine},
                   "Valve or Turbine");
}

void MOCSolver::setPumpSchedule(const std::string& id, const Schedule& schedule) {
  registerSchedule(*this, pump_schedules, id, schedule, "set_pump_schedule()", {Pump}, "Pump");
}

void MOCSolver::setDemandSchedule(const std::string& id, const Schedule& schedule) {
  registerSchedule(*this, demand_schedules, id, schedule, "set_demand_schedule()",
                   {Junction, InflowNode, OutflowNode}, "Junction, InflowNode, or OutflowNode");
}

void MOCSolver::setHeadSchedule(const std::string& id, const Schedule& schedule) {
  registerSchedule(*this, head_schedules, id, schedule, "set_head_schedule()", {Tank, PressureBoundary},
                   "Tank or PressureBoundary");
}

}  // namespace pemvo

namespace pemvo {

namespace {
std::vector<CompiledSchedule> compile(const std::unordered_map<std::string, Schedule>& schedules,
                                      const std::unordered_map<std::string, std::int32_t>& node_index) {
  std::vector<CompiledSchedule> compiled;
  for (const auto& [id, points] : schedules)
    if (const auto found = node_index.find(id); found != node_index.end())
      compiled.push_back({found->second, points});
  return compiled;
}
}  // namespace

// Schedules of nodes that are not in the network are dropped silently.
void MOCSolver::compileSchedules() {
  compiled_valve_schedules = compile(valve_schedules, node_index);
  compiled_pump_schedules = compile(pump_schedules, node_index);
  compiled_demand_schedules = compile(demand_schedules, node_index);
  compiled_head_schedules = compile(head_schedules, node_index);
}

// Writes every scheduled setting for the step starting at t; the control
// rules evaluated next may still overwrite openings and pump commands.
void MOCSolver::applySchedules(double t) {
  for (const CompiledSchedule& s : compiled_valve_schedules)
    node_states[s.node_index].input.current_setting = interpolateSchedule(s.points, t);
  for (const CompiledSchedule& s : compiled_pump_schedules)
    node_states[s.node_index].command_speed = interpolateSchedule(s.points, t);
  for (const CompiledSchedule& s : compiled_demand_schedules)
    node_states[s.node_index].input.demand = interpolateSchedule(s.points, t);
  for (const CompiledSchedule& s : compiled_head_schedules)
    node_states[s.node_index].input.head = interpolateSchedule(s.points, t);
}

}  // namespace pemvo
