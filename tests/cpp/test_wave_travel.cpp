#include <gtest/gtest.h>

#include "solver.h"

using namespace pemvo;

namespace {
// Tank -> 4000 ft pipe at rest (100 reaches at dt 0.01) -> closed dead end.
MOCSolver restingLine() {
  MOCSolver solver;
  NodeInput tank;
  tank.id = "R1";
  tank.type = node_kind::Tank;
  tank.head = 300;
  NodeInput end;
  end.id = "J1";
  end.head = 300;
  solver.addNode(tank);
  solver.addNode(end);
  PipeInput pipe;
  pipe.id = "P1";
  pipe.from_node = "R1";
  pipe.to_node = "J1";
  pipe.length = 4000;
  pipe.diameter = 12;
  solver.addPipe(pipe);
  solver.setHeadSchedule("R1", {{0.0, 310.0}});
  return solver;
}
}  // namespace

TEST(WaveTravel, HeadChangeAdvancesOneReachPerStep) {
  for (const int steps : {1, 7, 30}) {
    MOCSolver solver = restingLine();
    solver.run((steps - 0.5) * 0.01, 0.01, -14.0, 0.5, 0.0);  // exactly `steps` steps
    const PointArray& head = solver.pipe_states[0].head;
    ASSERT_EQ(head.size(), 101u);
    EXPECT_EQ(head[0], 310.0);
    EXPECT_GT(head[steps - 1], 305.0) << steps;  // reached by the front
    EXPECT_EQ(head[steps], 300.0) << steps;      // not yet reached
    EXPECT_EQ(head[steps + 1], 300.0) << steps;
  }
}
