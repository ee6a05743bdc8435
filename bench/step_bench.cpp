// Prints grid-point updates per second for the pipe pass alone and for a
// whole run (boundaries, bookkeeping and recording included).
#include <chrono>
#include <cstdio>

#include "grid/interior.h"
#include "network_builder.h"

using namespace pemvo;
using Clock = std::chrono::steady_clock;

namespace {
long gridPoints(const MOCSolver& solver) {
  long points = 0;
  for (const PipeState& pipe : solver.pipe_states) points += pipe.num_points;
  return points;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void measure(const char* name, MOCSolver& solver, int steps) {
  const double total_time = (steps - 0.5) * 0.01;
  auto start = Clock::now();
  solver.run(total_time);
  const double run_seconds = secondsSince(start);
  const long points = gridPoints(solver);

  // The pipe pass alone, on the grid the run left behind.
  std::vector<std::vector<double>> head(solver.new_head), velocity(solver.new_velocity);
  std::vector<double> p(200000), m(200000);
  const FrictionSettings friction{0.01, 0.5, -1.0};
  start = Clock::now();
  for (int step = 0; step < steps; ++step)
    for (std::size_t k = 0; k < solver.pipe_states.size(); ++k)
      advancePipeInterior(solver.pipe_states[k], friction, head[k], velocity[k], solver.end_coefficients[k],
                          p, m);
  const double pass_seconds = secondsSince(start);

  const double updates = static_cast<double>(points) * steps;
  std::printf(
      "%-28s %9ld points %6d steps  pipe pass %7.1f M updates/s  whole run %7.1f M updates/s  (ratio %.2f)\n",
      name, points, steps, updates / pass_seconds / 1e6, updates / run_seconds / 1e6,
      run_seconds / pass_seconds);
}
}  // namespace

int main() {
  {
    MOCSolver solver;
    bench::buildLongPipe(solver, 100000);
    measure("long pipe (100000 reaches)", solver, 1000);
  }
  {
    MOCSolver solver;
    bench::buildGrid(solver, 23, 23);
    measure("grid of 1012 pipes", solver, 1000);
  }
}
