#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "solver.h"

using namespace pemvo;

namespace {
NodeInput makeNode(const std::string& id, const std::string& type) {
  NodeInput node;
  node.id = id;
  node.type = parseNodeType(type);
  return node;
}

std::string messageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "";
}

class SolverApi : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto [id, type] : {std::pair{"J1", "Junction"},
                            {"V1", "Valve"},
                            {"P1", "Pump"},
                            {"R1", "PRV"},
                            {"T1", "Tank"},
                            {"U1", "Turbine"}})
      solver.addNode(makeNode(id, type));
  }
  MOCSolver solver;
};
}  // namespace

struct MessageCase {
  const char* name;
  std::function<void(MOCSolver&)> call;
  const char* message;
};

TEST_F(SolverApi, ErrorMessagesAndNothingChanges) {
  const Schedule ok = {{0, 1}};
  const MessageCase cases[] = {
      {"kind", [](MOCSolver& s) { s.setPumpSpeed("J1", 50); },
       "set_pump_speed() requires a Pump node, got 'J1' of type 'Junction'"},
      {"missing", [](MOCSolver& s) { s.setPumpSpeed("X", 50); },
       "set_pump_speed() requires an existing node id, got 'X'"},
      {"power", [](MOCSolver& s) { s.setPumpPower("V1", false); },
       "set_pump_power() requires a Pump or Turbine node, got 'V1' of type 'Valve'"},
      {"command", [](MOCSolver& s) { s.setPumpCommandSpeed("V1", 5); },
       "set_pump_command_speed() requires a Pump node, got 'V1' of type 'Valve'"},
      {"setting", [](MOCSolver& s) { s.setValveSetting("P1", 5); },
       "set_valve_setting() requires a Valve, Turbine, PRV, PSV, or PBV node, got 'P1' of type 'Pump'"},
      {"demand", [](MOCSolver& s) { s.setNodeDemand("T1", 5); },
       "set_node_demand() requires a Junction, InflowNode, or OutflowNode node, got 'T1' of type 'Tank'"},
      {"head", [](MOCSolver& s) { s.setNodeHead("J1", 5); },
       "set_node_head() requires a Tank or PressureBoundary node, got 'J1' of type 'Junction'"},
      {"type", [](MOCSolver& s) { s.setNodeType("Q", "Pump"); },
       "set_node_type() requires an existing node id, got 'Q'"},
      {"valve schedule", [&](MOCSolver& s) { s.setValveSchedule("R1", ok); },
       "set_valve_schedule() requires a Valve or Turbine node, got 'R1' of type 'PRV'"},
      {"empty schedule", [](MOCSolver& s) { s.setPumpSchedule("P1", {}); },
       "set_pump_schedule() requires at least one schedule point"},
      {"demand schedule", [&](MOCSolver& s) { s.setDemandSchedule("V1", ok); },
       "set_demand_schedule() requires a Junction, InflowNode, or OutflowNode node, got 'V1' of type "
       "'Valve'"},
      {"head schedule", [&](MOCSolver& s) { s.setHeadSchedule("Z", ok); },
       "set_head_schedule() requires an existing node id, got 'Z'"},
      {"query", [](MOCSolver& s) { s.getNodeHead("J1"); }, "Node not found: J1"},
  };
  for (const auto& c : cases) {
    const auto nodes_before = solver.nodes.size();
    EXPECT_EQ(messageOf([&] { c.call(solver); }), c.message) << c.name;
    EXPECT_EQ(solver.nodes.size(), nodes_before);
    EXPECT_TRUE(solver.valve_schedules.empty() && solver.pump_schedules.empty() &&
                solver.demand_schedules.empty() && solver.head_schedules.empty());
  }
  EXPECT_EQ(solver.nodes[2].current_speed, 100.0);
  EXPECT_TRUE(solver.nodes[2].has_power);
}

TEST_F(SolverApi, SettersWriteInputsAsGiven) {
  solver.setValveSetting("R1", -20);
  solver.setPumpSpeed("P1", 140);
  solver.setPumpPower("U1", false);
  solver.setNodeHead("T1", 23.1);
  solver.setNodeDemand("J1", 42);
  solver.setNodeType("V1", "pump");
  EXPECT_EQ(solver.nodes[3].current_setting, -20);
  EXPECT_EQ(solver.nodes[2].current_speed, 140);
  EXPECT_FALSE(solver.nodes[5].has_power);
  EXPECT_EQ(solver.nodes[4].head, 23.1);
  EXPECT_EQ(solver.nodes[0].demand, 42);
  EXPECT_EQ(solver.nodes[1].type, node_kind::Junction);
}

TEST_F(SolverApi, DuplicateIdsAndTheFirstRecordWins) {
  solver.addNode(makeNode("P1", "Pump"));
  solver.setPumpSpeed("P1", 10);
  EXPECT_EQ(solver.nodes[2].current_speed, 10);
  EXPECT_EQ(solver.nodes.back().current_speed, 100);
}

TEST_F(SolverApi, SchedulesReplaceAndClearRemovesInputsOnly) {
  solver.setValveSchedule("V1", {{0, 100}, {1, 0}});
  solver.setValveSchedule("V1", {{0, 50}});
  ASSERT_EQ(solver.valve_schedules.at("V1").size(), 1u);
  solver.setCavitationModel(CavitationModel::DVCM);
  solver.addControlRule(ControlRuleInput{});
  solver.clear();
  EXPECT_TRUE(solver.nodes.empty() && solver.valve_schedules.empty() && solver.control_rules.empty());
  EXPECT_EQ(solver.getCavitationModel(), CavitationModel::DVCM);
  EXPECT_EQ(messageOf([&] { solver.setNodeHead("T1", 1); }),
            "set_node_head() requires an existing node id, got 'T1'");
}

TEST(SolverConstruction, Defaults) {
  const MOCSolver solver;
  EXPECT_EQ(solver.dt, 0.01);
  EXPECT_DOUBLE_EQ(solver.p_vapor_head, -32.34);
  EXPECT_EQ(solver.cavitation_model, CavitationModel::LegacyClamp);
  EXPECT_EQ(solver.usf_tau, 0.5);
  EXPECT_EQ(solver.k_bru, -1.0);
  EXPECT_EQ(solver.time, 0.0);
}
