#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "solver.h"

using namespace pemvo;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Tank R1 at 300 ft, 1000 ft of pipe P1 to junction J1.
MOCSolver line() {
  MOCSolver solver;
  NodeInput tank;
  tank.id = "R1";
  tank.type = node_kind::Tank;
  tank.head = 300.0;
  NodeInput junction;
  junction.id = "J1";
  solver.addNode(tank);
  solver.addNode(junction);
  PipeInput pipe;
  pipe.id = "P1";
  pipe.from_node = "R1";
  pipe.to_node = "J1";
  pipe.length = 1000.0;
  solver.addPipe(pipe);
  return solver;
}

struct RunCase {
  const char* name;
  void (*change)(MOCSolver&);
  double p_vapor_psi;
  double k_bru;
  const char* message;
};
}  // namespace

// Inputs that used to pass run() and then either left NaN in the returned
// pressures, silently changed the physics, or converted NaN to an integer.
TEST(RunValidation, NonFiniteInputsAreRejectedBeforeAnythingChanges) {
  const RunCase cases[] = {
      {"vapour NaN", [](MOCSolver&) {}, kNaN, -1.0, "Vapour pressure p_vapor_psi must be finite"},
      {"vapour -inf", [](MOCSolver&) {}, -kInf, -1.0, "Vapour pressure p_vapor_psi must be finite"},
      {"brunone NaN", [](MOCSolver&) {}, -14.0, kNaN, "Brunone coefficient k_bru must be finite"},
      {"brunone inf", [](MOCSolver&) {}, -14.0, kInf, "Brunone coefficient k_bru must be finite"},
      {"elevation NaN", [](MOCSolver& s) { s.nodes[1].elevation = kNaN; }, -14.0, -1.0,
       "Node 'J1' must have a finite elevation, got nan ft"},
      {"elevation inf", [](MOCSolver& s) { s.nodes[0].elevation = -kInf; }, -14.0, -1.0,
       "Node 'R1' must have a finite elevation, got -inf ft"},
      {"diameter 1e300", [](MOCSolver& s) { s.pipes[0].diameter = 1e300; }, -14.0, -1.0,
       "Pipe 'P1' has a diameter of 1e+300 in, too large for a finite cross-section"},
      {"diameter inf", [](MOCSolver& s) { s.pipes[0].diameter = kInf; }, -14.0, -1.0,
       "Pipe 'P1' has a diameter of inf in, too large for a finite cross-section"},
      {"rule kd NaN",
       [](MOCSolver& s) {
         ControlRuleInput rule;
         rule.id = "PID1";
         rule.type = ControlType::PID;
         rule.controlled_node = "J1";
         rule.kd = kNaN;
         s.addControlRule(rule);
       },
       -14.0, -1.0, "Control rule 'PID1' must have a finite kd, got nan"},
      {"rule threshold inf",
       [](MOCSolver& s) {
         ControlRuleInput rule;
         rule.id = "T1";
         rule.threshold = kInf;
         s.addControlRule(rule);
       },
       -14.0, -1.0, "Control rule 'T1' must have a finite threshold, got inf"},
      {"poisson 5",
       [](MOCSolver& s) {
         s.pipes[0].youngs_modulus = 3e7;
         s.pipes[0].poissons_ratio = 5.0;
       },
       -14.0, -1.0,
       "Pipe 'P1' has no real wave speed for youngs_modulus 3e+07 psi, diameter 8 in, wall_thickness 0.25 in "
       "and poissons_ratio 5"},
      {"poisson NaN",
       [](MOCSolver& s) {
         s.pipes[0].youngs_modulus = 3e7;
         s.pipes[0].poissons_ratio = kNaN;
       },
       -14.0, -1.0,
       "Pipe 'P1' has no real wave speed for youngs_modulus 3e+07 psi, diameter 8 in, wall_thickness 0.25 in "
       "and poissons_ratio nan"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    MOCSolver solver = line();
    c.change(solver);
    std::string message;
    try {
      solver.run(0.05, 0.01, c.p_vapor_psi, 0.5, c.k_bru, CavitationModel::DVCM);
    } catch (const std::invalid_argument& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(solver.cavitation_model, CavitationModel::LegacyClamp);
    EXPECT_TRUE(solver.node_states.empty());
  }
}

// Poisson's ratio 1 removes the wall term altogether: water's own wave speed.
TEST(RunValidation, RealWaveSpeedsStillRun) {
  MOCSolver solver = line();
  solver.pipes[0].youngs_modulus = 3e7;
  solver.pipes[0].poissons_ratio = 1.0;
  const SimulationResults results = solver.run(0.05);
  EXPECT_EQ(results.time.size(), 5u);
  EXPECT_EQ(solver.pipe_states[0].num_points, 22);  // 1000 / (4860 * 0.01) = 20.6, rounded to 21 reaches
}
