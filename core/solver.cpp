#include "solver.h"

#include <stdexcept>

namespace pemvo {

void MOCSolver::addNode(const NodeInput& node) {
  nodes.push_back(node);
}

void MOCSolver::addPipe(const PipeInput& pipe) {
  pipes.push_back(pipe);
}

void MOCSolver::addControlRule(const ControlRuleInput& rule) {
  control_rules.push_back(rule);
}

// Removes the network description; the last run's state stays queryable.
void MOCSolver::clear() {
  nodes.clear();
  pipes.clear();
  valve_schedules.clear();
  pump_schedules.clear();
  demand_schedules.clear();
  head_schedules.clear();
  control_rules.clear();
  rule_states.clear();
}

void MOCSolver::clearControlRules() {
  control_rules.clear();
  rule_states.clear();
}

const NodeState& MOCSolver::queryNode(const std::string& id) const {
  const auto found = node_index.find(id);
  if (found == node_index.end()) throw std::invalid_argument("Node not found: " + id);
  return node_states[found->second];
}

NodeState* MOCSolver::runtimeNode(const std::string& id) {
  const auto found = node_index.find(id);
  return found == node_index.end() ? nullptr : &node_states[found->second];
}

// A node's head is the head at the end of its first attached pipe; a node
// without pipes reports its own head (a standpipe its water surface).
double MOCSolver::getNodeHead(const std::string& id) const {
  return currentHead(queryNode(id), pipe_states);
}

double MOCSolver::getNodePressure(const std::string& id) const {
  const double head = getNodeHead(id);
  return (head - queryNode(id).input.elevation) / 2.31;
}

double MOCSolver::getNodeGasVolume(const std::string& id) const {
  return queryNode(id).gas_volume_now;
}

double MOCSolver::getNodeTankFlowGpm(const std::string& id) const {
  return queryNode(id).tank_flow_gpm;
}

}  // namespace pemvo
