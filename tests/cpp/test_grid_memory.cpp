#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "solver.h"

using namespace pemvo;

namespace {
// Tank raised from 300 to 310 ft -> a resting pipe of `reaches` reaches of
// 40 ft (dt 0.01 s) -> closed dead end. 120,000 reaches need 4.8 MB of
// point arrays, more than one huge block.
MOCSolver bigRestingLine(double reaches) {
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
  pipe.length = 40.0 * reaches;
  pipe.diameter = 12;
  solver.addPipe(pipe);
  solver.setHeadSchedule("R1", {{0.0, 310.0}});
  return solver;
}

std::vector<double> headAfter30Steps(MOCSolver& solver) {
  solver.run(29.5 * 0.01, 0.01, -14.0, 0.5, 0.0);
  const PointArray& head = solver.pipe_states[0].head;
  return {head.begin(), head.end()};
}
}  // namespace

// The arrays of a big grid live in blocks the solver keeps from one run to
// the next; a later run, after one of another size and after the solver was
// moved, must see exactly the wave of the first.
TEST(GridMemory, KeptBlocksServeLaterRunsUnchanged) {
  MOCSolver solver = bigRestingLine(120000);
  const std::vector<double> first = headAfter30Steps(solver);
  ASSERT_EQ(first.size(), 120001u);
  EXPECT_GT(first[29], 305.0);  // the front moves one reach per step
  EXPECT_EQ(first[30], 300.0);
  EXPECT_EQ(first.back(), 300.0);

  solver.pipes[0].length = 40.0 * 50000;  // a smaller grid in between
  EXPECT_EQ(headAfter30Steps(solver).size(), 50001u);
  solver.pipes[0].length = 40.0 * 120000;
  EXPECT_EQ(headAfter30Steps(solver), first);

  MOCSolver moved = std::move(solver);
  EXPECT_EQ(headAfter30Steps(moved), first);
}
