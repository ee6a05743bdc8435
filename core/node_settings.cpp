#include <algorithm>
#include <stdexcept>

#include "solver.h"

namespace pemvo {

NodeInput& MOCSolver::findNodeInput(const std::string& id, const std::string& fn) {
  const auto found =
      std::find_if(nodes.begin(), nodes.end(), [&](const NodeInput& node) { return node.id == id; });
  if (found == nodes.end())
    throw std::invalid_argument(fn + " requires an existing node id, got '" + id + "'");
  return *found;
}

void requireNodeKind(const NodeInput& node, const std::string& id, const std::string& fn,
                     std::initializer_list<NodeType> allowed, const std::string& kinds_text) {
  if (std::find(allowed.begin(), allowed.end(), node.type) != allowed.end()) return;
  throw std::invalid_argument(fn + " requires a " + kinds_text + " node, got '" + id + "' of type '" +
                              nodeTypeName(node.type) + "'");
}

using namespace node_kind;

// Each setter checks before it writes, so a failure changes nothing; values
// are stored as given (the device laws guard their own ranges).
void MOCSolver::setValveSetting(const std::string& id, double pct_open) {
  const std::string fn = "set_valve_setting()";
  NodeInput& node = findNodeInput(id, fn);
  requireNodeKind(node, id, fn, {Valve, Turbine, PRV, PSV, PBV}, "Valve, Turbine, PRV, PSV, or PBV");
  node.current_setting = pct_open;
  if (NodeState* state = runtimeNode(id)) state->input.current_setting = pct_open;
}

void MOCSolver::setNodeType(const std::string& id, const std::string& type_str) {
  NodeInput& node = findNodeInput(id, "set_node_type()");
  node.type = parseNodeType(type_str);
  if (NodeState* state = runtimeNode(id)) state->input.type = node.type;
}

void MOCSolver::setPumpSpeed(const std::string& id, double pct_speed) {
  const std::string fn = "set_pump_speed()";
  NodeInput& node = findNodeInput(id, fn);
  requireNodeKind(node, id, fn, {Pump}, "Pump");
  node.current_speed = pct_speed;
  if (NodeState* state = runtimeNode(id)) {
    state->input.current_speed = pct_speed;
    state->command_speed = pct_speed;
  }
}

// Moves only the command; the pump ramps toward it during the run.
void MOCSolver::setPumpCommandSpeed(const std::string& id, double pct_speed) {
  const std::string fn = "set_pump_command_speed()";
  NodeInput& node = findNodeInput(id, fn);
  requireNodeKind(node, id, fn, {Pump}, "Pump");
  node.current_speed = pct_speed;
  if (NodeState* state = runtimeNode(id)) state->command_speed = pct_speed;
}

void MOCSolver::setPumpPower(const std::string& id, bool has_power) {
  const std::string fn = "set_pump_power()";
  NodeInput& node = findNodeInput(id, fn);
  requireNodeKind(node, id, fn, {Pump, Turbine}, "Pump or Turbine");
  node.has_power = has_power;
  if (NodeState* state = runtimeNode(id)) state->input.has_power = has_power;
}

void MOCSolver::setNodeDemand(const std::string& id, double demand_gpm) {
  const std::string fn = "set_node_demand()";
  NodeInput& node = findNodeInput(id, fn);
  requireNodeKind(node, id, fn, {Junction, InflowNode, OutflowNode}, "Junction, InflowNode, or OutflowNode");
  node.demand = demand_gpm;
  if (NodeState* state = runtimeNode(id)) state->input.demand = demand_gpm;
}

void MOCSolver::setNodeHead(const std::string& id, double head_ft) {
  const std::string fn = "set_node_head()";
  NodeInput& node = findNodeInput(id, fn);
  requireNodeKind(node, id, fn, {Tank, PressureBoundary}, "Tank or PressureBoundary");
  node.head = head_ft;
  if (NodeState* state = runtimeNode(id)) state->input.head = head_ft;
}

}  // namespace pemvo
