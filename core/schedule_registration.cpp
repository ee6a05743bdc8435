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
