#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "grid/pipe_grid.h"
#include "nodes/node_state.h"

using namespace pemvo;

namespace {
PipeInput pipeOf(double length, double diameter, double youngs = 0.0) {
  PipeInput pipe;
  pipe.length = length;
  pipe.diameter = diameter;
  pipe.youngs_modulus = youngs;
  return pipe;
}
}  // namespace

struct ReachCase {
  const char* name;
  PipeInput pipe;
  int reaches;
  double wave_speed;
};

TEST(PipeGrid, WaveSpeedAndReachCount) {
  PipeInput steel = pipeOf(1000, 12, 30e6);
  const double elastic = 4860.0 / std::sqrt(1.0 + (319000.0 / 30e6) * 48.0 * 0.91);
  EXPECT_DOUBLE_EQ(unadjustedWaveSpeed(steel), elastic);
  EXPECT_GT(elastic, 4000.0);
  PipeInput water_only = pipeOf(1000, 12, 1e300);  // practically rigid wall: 4860 ft/s

  const ReachCase cases[] = {
      {"rigid", pipeOf(1000, 8), 25, 4000.0},
      {"steel rounds to 25", steel, 25, 4000.0},
      {"4860 ft/s rounds 20.6 up", water_only, 21, 1000.0 / 21 / 0.01},
      {"shorter than half a reach", pipeOf(15, 8), 1, 15 / 0.01},
      {"half a reach rounds away from zero", pipeOf(60, 8), 2, 60.0 / 2 / 0.01},
  };
  for (const auto& c : cases) {
    SteadyFlow steady;
    const PipeState state = buildPipeState(c.pipe, 0.01, steady);
    EXPECT_EQ(state.num_points, c.reaches + 1) << c.name;
    EXPECT_EQ(state.wave_speed, c.wave_speed) << c.name;
    EXPECT_EQ(state.head.size(), static_cast<std::size_t>(c.reaches + 1)) << c.name;
  }
}

TEST(PipeGrid, HazenWilliamsFrictionFactor) {
  // 1000 ft of 12 in pipe, C 120, 1000 GPM: hf about 2.93 ft at V0 about 2.84 ft/s.
  PipeInput pipe = pipeOf(1000, 12);
  pipe.flow_gpm = 1000;
  SteadyFlow steady;
  const PipeState state = buildPipeState(pipe, 0.01, steady);
  const double area = std::numbers::pi * 0.25;
  const double v0 = 1000 * 0.002228 / area;
  const double hf = 10.44 * 1000 * std::pow(1000.0, 1.852) / (std::pow(120.0, 1.852) * std::pow(12.0, 4.871));
  EXPECT_NEAR(hf, 2.93, 0.01);
  EXPECT_NEAR(v0, 2.84, 0.01);
  EXPECT_DOUBLE_EQ(steady.head_loss, hf);
  EXPECT_DOUBLE_EQ(state.friction_factor, 2 * 32.2 * 1.0 * hf / (1000 * v0 * v0));
  EXPECT_DOUBLE_EQ(state.velocity.front(), v0);
  EXPECT_EQ(state.previous_velocity, state.velocity);
}

TEST(PipeGrid, GivenWaveSpeedReplacesTheWallsAndGridsLikeIt) {
  // A given speed wins over the wall's elastic speed; 0 leaves the wall's.
  PipeInput pvc = pipeOf(1000, 12, 30e6);
  pvc.wave_speed = 1250;
  EXPECT_EQ(unadjustedWaveSpeed(pvc), 1250.0);
  SteadyFlow steady;
  const PipeState state = buildPipeState(pvc, 0.01, steady);
  EXPECT_EQ(state.num_points, 81);  // 1000 ft / (1250 ft/s * 0.01 s) = 80 reaches
  EXPECT_EQ(state.wave_speed, 1250.0);
  PipeInput wall = pipeOf(1000, 12, 30e6);
  const double elastic = 4860.0 / std::sqrt(1.0 + (319000.0 / 30e6) * 48.0 * 0.91);
  EXPECT_EQ(unadjustedWaveSpeed(wall), elastic);
}

TEST(PipeGrid, GivenDarcyFactorHoldsAtEveryFlow) {
  // f = 0.02 over 1000 ft of 12 in pipe: h_f = f L/D v^2/2g, whatever C says; a pipe at rest keeps it too.
  for (const double flow : {1000.0, -400.0, 0.0}) {
    PipeInput pipe = pipeOf(1000, 12);
    pipe.flow_gpm = flow;
    pipe.roughness = 40;
    pipe.minor_loss = 2;
    pipe.friction_factor = 0.02;
    SteadyFlow steady;
    const PipeState state = buildPipeState(pipe, 0.01, steady);
    const double v0 = flow * 0.002228 / (std::numbers::pi * 0.25);
    EXPECT_EQ(state.friction_factor, 0.02) << flow;
    EXPECT_DOUBLE_EQ(steady.friction_loss, 0.02 * 1000 * v0 * v0 / (2 * 32.2)) << flow;
    EXPECT_DOUBLE_EQ(steady.head_loss, steady.friction_loss + 2 * v0 * v0 / (2 * 32.2)) << flow;
  }
}

TEST(PipeGrid, MinorLossAddsKVSquaredOverTwoG) {
  // The steady head profile charges the local loss K v^2 / 2g on top of friction, and the step spreads the
  // same K over the reaches; a profile that disagrees with the step is not steady.
  PipeInput pipe = pipeOf(1000, 12);
  pipe.flow_gpm = 1500;
  pipe.minor_loss = 4;
  SteadyFlow steady;
  const PipeState state = buildPipeState(pipe, 0.01, steady);
  const double v0 = 1500 * 0.002228 / (std::numbers::pi * 0.25);
  const double hf = 10.44 * 1000 * std::pow(1500.0, 1.852) / (std::pow(120.0, 1.852) * std::pow(12.0, 4.871));
  const double local = 4 * v0 * v0 / (2 * 32.2);
  EXPECT_NEAR(local, 1.125, 0.001);
  EXPECT_DOUBLE_EQ(steady.head_loss, hf + local);
  EXPECT_DOUBLE_EQ(state.minor_loss_per_reach, 4.0 / 25);
}

TEST(PipeGrid, GuardsAndClamps) {
  struct Case {
    const char* name;
    PipeInput pipe;
    double friction;
    double velocity;
  };
  PipeInput at_rest = pipeOf(1000, 12);
  PipeInput no_bore = pipeOf(1000, 0);
  no_bore.flow_gpm = 500;
  PipeInput rough = pipeOf(100000, 2);
  rough.roughness = 10;
  rough.flow_gpm = 100;
  PipeInput negative_loss = pipeOf(1000, 12);
  negative_loss.minor_loss = -3;
  const Case cases[] = {
      {"no flow", at_rest, 0.02, 0.0},
      {"no bore carries no flow", no_bore, 0.02, 0.0},
      {"very rough pipe clamps at 0.5", rough, 0.5, 100 * 0.002228 / (std::numbers::pi / 144)},
      {"negative local loss is none", negative_loss, 0.02, 0.0},
  };
  for (const auto& c : cases) {
    SteadyFlow steady;
    const PipeState state = buildPipeState(c.pipe, 0.01, steady);
    EXPECT_EQ(state.friction_factor, c.friction) << c.name;
    EXPECT_NEAR(state.velocity.front(), c.velocity, 1e-12) << c.name;
    EXPECT_EQ(state.minor_loss_per_reach, 0.0) << c.name;
  }
  SteadyFlow steady;
  EXPECT_EQ(buildPipeState(no_bore, 0.01, steady).diameter_ft, 0.01 / 12);
  PipeInput thin = pipeOf(1000, 12, 30e6);
  thin.wall_thickness = 0;
  PipeInput hundredth = thin;
  hundredth.wall_thickness = 0.01;
  EXPECT_EQ(unadjustedWaveSpeed(thin), unadjustedWaveSpeed(hundredth));
}

TEST(NodeStateInit, KindSpecificValues) {
  NodeInput pump;
  pump.type = node_kind::Pump;
  pump.current_speed = 80;
  pump.diameter = -1;
  const NodeState pump_state = buildNodeState(pump);
  EXPECT_EQ(pump_state.input.design_head, 50);
  EXPECT_EQ(pump_state.input.design_flow, 100);
  EXPECT_DOUBLE_EQ(pump_state.rated_torque, 50.0 * 100.0 / (0.8 * 3960.0) * 5252.0 / 1750.0);
  EXPECT_NEAR(pump_state.rated_torque, 4.74, 0.01);
  EXPECT_EQ(pump_state.command_speed, 80);
  EXPECT_EQ(pump_state.input.diameter, 0.01);

  NodeInput standpipe;
  standpipe.type = node_kind::Standpipe;
  standpipe.tank_area = 0;
  standpipe.head = 123;
  const NodeState standpipe_state = buildNodeState(standpipe);
  EXPECT_EQ(standpipe_state.input.tank_area, 0.0001);
  EXPECT_EQ(standpipe_state.surface_head, 123);

  const NodeState junction = buildNodeState(NodeInput{});
  EXPECT_EQ(junction.valve_position, 1.0);
  EXPECT_EQ(junction.command_speed, 100.0);
  EXPECT_EQ(junction.rated_torque, 0.0);
}
