#include "control_rules.h"

namespace pemvo {

namespace {
std::int32_t indexOf(const std::unordered_map<std::string, std::int32_t>& index, const std::string& id) {
  const auto found = index.find(id);
  return found == index.end() ? -1 : found->second;
}
}  // namespace

std::vector<ControlRuleState> buildRuleStates(
    const std::vector<ControlRuleInput>& rules,
    const std::unordered_map<std::string, std::int32_t>& node_index,
    const std::unordered_map<std::string, std::int32_t>& pipe_index) {
  std::vector<ControlRuleState> states;
  states.reserve(rules.size());
  for (const ControlRuleInput& rule : rules) {
    ControlRuleState state;
    state.rule = rule;
    state.monitored_pipe_index = indexOf(pipe_index, rule.monitored_pipe);
    state.monitored_node_index = indexOf(node_index, rule.monitored_node);
    state.controlled_node_index = indexOf(node_index, rule.controlled_node);
    states.push_back(std::move(state));
  }
  return states;
}

void evaluateControlRules(std::vector<ControlRuleState>& rules, std::vector<NodeState>& nodes,
                          const std::vector<PipeState>& pipes, double time, double dt) {
  (void)rules;
  (void)nodes;
  (void)pipes;
  (void)time;
  (void)dt;
}

}  // namespace pemvo
