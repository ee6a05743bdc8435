#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "solver/recording.h"
#include "thrown_message.h"

using namespace pemvo;
using pemvo::testing::thrownMessage;

namespace {
struct Network {
  std::vector<NodeInput> nodes;
  std::vector<PipeInput> pipes;
  std::vector<NodeState> states;
  std::vector<PipeState> grid;
  SimulationResults results;
  Network() {
    NodeInput node;
    node.id = "N1";
    node.head = 50;
    nodes.push_back(node);
    states.push_back(buildNodeState(node));
    PipeInput pipe;
    pipe.id = "P1";
    pipes.push_back(pipe);
    PipeState state;
    state.num_points = 3;
    state.area = std::numbers::pi * (8.0 / 12 / 2) * (8.0 / 12 / 2);
    state.head = {1, 2, 3};
    state.velocity = {1, 2, 3};
    grid.push_back(state);
  }
  std::string recordError() {
    StepRecorder recorder(results, nodes, pipes, 1);
    return thrownMessage<std::runtime_error>([&] {
      std::vector<double> flows;
      for (const PipeState& pipe : grid) flows.push_back(meanFlowGpm(pipe.velocity, pipe.area));
      recorder.record(states, grid, flows, std::vector<double>(grid.size(), 0.0), -32.34,
                      CavitationModel::LegacyClamp);
      recorder.finish();
    });
  }
};
}  // namespace

// Four velocity sums taken side by side are each the sum in grid order: the
// values cancel so that any other order of additions gives other bits (1e16
// swallows a 1 added after it, not one added before), whatever the lengths.
TEST(Recording, FourSumsSideBySideKeepEachGridOrder) {
  const std::vector<double> order_matters = {1.0, 1e16, 1.0, -1e16, 0.1, 3.0, -0.3};
  const std::vector<std::vector<double>> arrays = {
      order_matters, {order_matters.rbegin(), order_matters.rend()}, {}, {0.1, 0.2, 0.3, 1e16, -1e16, 0.7}};
  for (int rotation = 0; rotation < 4; ++rotation) {
    std::span<const double> spans[4];
    for (int k = 0; k < 4; ++k) spans[k] = arrays[(k + rotation) % 4];
    double sums[4];
    sumsInGridOrder(spans, sums);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(sums[k], sumInGridOrder(spans[k])) << rotation << " " << k;
  }
  EXPECT_NE(sumInGridOrder(order_matters), sumInGridOrder(arrays[1]));  // the order shows in the bits
}

TEST(Recording, MeanPipeFlowAndNodeSeries) {
  Network net;
  EXPECT_EQ(net.recordError(), "");
  // Mean of 1, 2, 3 ft/s through an 8 in bore.
  EXPECT_DOUBLE_EQ(net.results.pipe_flow_gpm.at("P1")[0], 2.0 * net.grid[0].area / 0.002228);
  EXPECT_NEAR(net.results.pipe_flow_gpm.at("P1")[0] / 2, 156.7, 0.1);
  EXPECT_EQ(net.results.node_head.at("N1")[0], 50);  // no pipes: its own head
  EXPECT_EQ(net.results.valve_position.at("N1")[0], 1.0);
  EXPECT_TRUE(net.results.valve_setting.empty());
}

TEST(Recording, StateCheckMessages) {
  struct Case {
    const char* name;
    void (*corrupt)(NodeState&, PipeState&);
    const char* message;
  } cases[] = {
      {"head", [](NodeState& n, PipeState&) { n.head = std::nan(""); },
       "Numerical instability: NaN/Inf detected in head for node 'N1'"},
      {"cavity nan", [](NodeState& n, PipeState&) { n.cavity_volume = std::nan(""); },
       "Numerical instability: NaN/Inf detected in cavity volume for node 'N1'"},
      {"cavity negative", [](NodeState& n, PipeState&) { n.cavity_volume = -2e-9; },
       "Non-physical state: Negative cavity volume detected for node 'N1'"},
      {"valve inf",
       [](NodeState& n, PipeState&) { n.valve_position = std::numeric_limits<double>::infinity(); },
       "Numerical instability: NaN/Inf detected in valve position for node 'N1'"},
      {"valve high", [](NodeState& n, PipeState&) { n.valve_position = 1.0000000011; },
       "Non-physical state: Valve position out of bounds for node 'N1'"},
      {"pipe", [](NodeState&, PipeState& p) { p.velocity[1] = -std::numeric_limits<double>::infinity(); },
       "Numerical instability: NaN/Inf detected in flow velocity for pipe 'P1'"},
      // Finite state whose recorded value overflows: the largest head above an
      // elevation of -1e300, and a velocity of 1e306 ft/s through a 1 ft^2 bore.
      {"pressure overflow",
       [](NodeState& n, PipeState&) {
         n.head = std::numeric_limits<double>::max();
         n.input.elevation = -1e300;
       },
       "Numerical instability: NaN/Inf detected in pressure for node 'N1'"},
      {"flow overflow",
       [](NodeState&, PipeState& p) {
         p.area = 1.0;
         p.velocity = {1e306, 1e306, 1e306};
       },
       "Numerical instability: NaN/Inf detected in flow for pipe 'P1'"},
      {"flow of an infinite bore at rest",
       [](NodeState&, PipeState& p) {
         p.area = std::numeric_limits<double>::infinity();
         p.velocity = {0, 0, 0};
       },
       "Numerical instability: NaN/Inf detected in flow for pipe 'P1'"},
  };
  for (const auto& c : cases) {
    Network net;
    c.corrupt(net.states[0], net.grid[0]);
    EXPECT_EQ(net.recordError(), c.message) << c.name;
  }
  Network tolerated;
  tolerated.states[0].valve_position = 1.0000000005;
  tolerated.states[0].cavity_volume = -5e-10;
  EXPECT_EQ(tolerated.recordError(), "");
  EXPECT_EQ(tolerated.results.node_cavity_volume.at("N1")[0], -5e-10);
}

namespace {
// Many nodes and pipes whose heads and flows change every step, recorded
// over enough steps to fill the staging buffer more than once.
struct Busy {
  static constexpr int kCount = 37;  // not a multiple of any pool size below
  std::vector<NodeInput> nodes;
  std::vector<PipeInput> pipes;
  std::vector<NodeState> states;
  std::vector<PipeState> grid{kCount};
  std::vector<double> flows = std::vector<double>(kCount);
  std::vector<double> cavities = std::vector<double>(kCount);
  Busy() {
    for (int k = 0; k < kCount; ++k) {
      NodeInput node;
      node.id = "N" + std::to_string(k);
      node.type = k % 3 == 0 ? node_kind::Valve : node_kind::Junction;
      nodes.push_back(node);
      states.push_back(buildNodeState(node));
      PipeInput pipe;
      pipe.id = "P" + std::to_string(k);
      pipes.push_back(pipe);
    }
  }
  void setStep(int step) {
    for (int k = 0; k < kCount; ++k) {
      states[k].head = 100.0 + std::sin(0.1 * step + k);
      states[k].cavity_collapse_count = step / 7 + k;
      flows[k] = std::cos(0.2 * step - k);
      cavities[k] = 1e-3 * step * k;
    }
  }
  // Every kept series and extreme of `steps` steps, keeping every third.
  SimulationResults run(int steps, WorkerPool* pool, RecordSelection selection) {
    SimulationResults results;
    selection.node_extremes = true;
    selection.pipe_cavities = true;
    StepRecorder recorder(results, nodes, pipes, steps / 3, std::move(selection));
    for (int step = 1; step <= steps; ++step) {
      setStep(step);
      recorder.record(states, grid, flows, cavities, -32.34, CavitationModel::LegacyClamp, step * 0.01,
                      step % 3 == 0, true, pool);
    }
    recorder.finish();
    return results;
  }
};
}  // namespace

// Threads that each record their share of the nodes, pipes and series put
// every value where one thread would, whatever the selection.
TEST(Recording, SharesOfAPoolRecordWhatOneThreadRecords) {
  Busy busy;
  RecordSelection some;
  some.nodes.assign(Busy::kCount, false);
  some.pipes.assign(Busy::kCount, false);
  for (int k = 0; k < Busy::kCount; k += 4) some.nodes[k] = some.pipes[k] = true;
  for (const RecordSelection& selection : {RecordSelection{}, some}) {
    const SimulationResults one = busy.run(1800, nullptr, selection);
    ASSERT_EQ(one.node_head.begin()->second.size(), 600u);
    for (const int threads : {2, 3, 5}) {
      WorkerPool pool(threads);
      const SimulationResults shared = busy.run(1800, &pool, selection);
      EXPECT_EQ(shared.node_head, one.node_head) << threads;
      EXPECT_EQ(shared.valve_position, one.valve_position) << threads;
      EXPECT_EQ(shared.node_cavity_collapse_count, one.node_cavity_collapse_count) << threads;
      EXPECT_EQ(shared.pipe_flow_gpm, one.pipe_flow_gpm) << threads;
      EXPECT_EQ(shared.pipe_max_cavity_volume, one.pipe_max_cavity_volume) << threads;
      for (const auto& [id, extremes] : one.node_extremes) {
        EXPECT_EQ(shared.node_extremes.at(id).max_head, extremes.max_head) << id;
        EXPECT_EQ(shared.node_extremes.at(id).max_head_time, extremes.max_head_time) << id;
      }
    }
  }
}

// A fault in a late node and another in an early pipe: every share checks its
// own, and the message is the one a single thread meets first (nodes first).
TEST(Recording, APoolNamesTheFaultOneThreadMeetsFirst) {
  for (const int threads : {1, 2, 4}) {
    Busy busy;
    busy.setStep(1);
    busy.states[30].valve_position = 2.0;
    busy.flows[2] = std::nan("");
    busy.grid[2].velocity = {0.0, std::nan("")};
    SimulationResults results;
    StepRecorder recorder(results, busy.nodes, busy.pipes, 1);
    WorkerPool pool(threads);
    EXPECT_EQ(thrownMessage<std::runtime_error>([&] {
                recorder.record(busy.states, busy.grid, busy.flows, busy.cavities, -32.34,
                                CavitationModel::LegacyClamp, 0.01, true, true, &pool);
              }),
              "Non-physical state: Valve position out of bounds for node 'N30'")
        << threads;
  }
}
