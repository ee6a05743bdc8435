#include <gtest/gtest.h>

#include "grid/initial_conditions.h"

using namespace pemvo;

namespace {
PipeEndNode end(NodeType type, double head) {
  return {true, type, head};
}
const PipeEndNode kNoNode{};
}  // namespace

TEST(InitialHeads, StraightProfilesByEndClass) {
  using namespace node_kind;
  const double loss = 2.93;
  struct Case {
    const char* name;
    PipeEndNode up, down;
    double flow;
    double head_up, head_down;
  } cases[] = {
      {"tank feeds junction", end(Tank, 200), end(Junction, 50), 1000, 200, 200 - loss},
      {"flow towards the tank", end(Tank, 200), end(Junction, 50), -1000, 200, 200 + loss},
      {"junction into boundary", end(Junction, 5), end(PressureBoundary, 150), 1000, 150 + loss, 150},
      {"two tanks", end(Tank, 200), end(Tank, 180), 1000, 200, 180},
      {"two junctions", end(Junction, 120), end(Junction, 110), 1000, 120, 110},
      {"valve upstream", end(Valve, 300), end(Junction, 110), 1000, 110, 110},
      {"pump downstream", end(Junction, 120), end(Pump, 0), 1000, 120, 120},
      {"turbine is a free node", end(Turbine, 300), end(Junction, 110), 1000, 300, 110},
      {"end without node", kNoNode, end(Junction, 90), 1000, 100, 90},
  };
  for (const auto& c : cases) {
    PipeState pipe;
    pipe.num_points = 5;
    pipe.head.assign(5, 0.0);
    fillInitialHeads(pipe, c.up, c.down, c.flow, loss);
    EXPECT_DOUBLE_EQ(pipe.head.front(), c.head_up) << c.name;
    EXPECT_DOUBLE_EQ(pipe.head.back(), c.head_down) << c.name;
    EXPECT_DOUBLE_EQ(pipe.head[2], c.head_up + 0.5 * (c.head_down - c.head_up)) << c.name;
  }
}
