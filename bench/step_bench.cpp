// Speed and memory figures of the solver, printed for the README:
//   step_bench stream   pipe pass against a plain streaming copy (~10 M points)
//   step_bench network  whole run against its pipe passes (~1000 pipes, devices, recording)
//   step_bench scaling  whole-run time for 1, 4, 16 and 64 times the grid points
//   step_bench memory   peak resident memory against the recorded series
//   step_bench cavities whole run under DGCM against LegacyClamp, without cavitation and with
//                       cavities open on a tenth of the points
//   step_bench envelope what following each grid point's highest and lowest head costs a step
//   step_bench threads  steps on two threads against one: a network, the long pipes, and the
//                       grid size from which two threads pay, then (as `counts` alone) steps
//                       of the network of `network` and of a million points on 1, 2, 4, ...
//                       threads up to every core
//   step_bench lanes    the pipe pass in the caches four points at a time (AVX2) against two
//   step_bench auto     whole runs with the automatic thread choice against one thread: the
//                       network of `network` and a grid of a million points
// Without an argument it runs all but memory.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <string>
#include <utility>
#include <vector>

#include "base/constants.h"
#include "grid/convolution_friction.h"
#include "grid/gas_cavity.h"
#include "grid/interior.h"
#include "grid/pipe_pass_width.h"
#include "grid/viscoelastic_wall.h"
#include "network_builder.h"
#include "solver/thread_choice.h"
#include "solver/work_split.h"
#include "solver/worker_pool.h"

using namespace pemvo;
using Clock = std::chrono::steady_clock;

namespace {
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long gridPoints(const MOCSolver& solver) {
  long points = 0;
  for (const PipeState& pipe : solver.pipeStates()) points += pipe.num_points;
  return points;
}

// A copy of the grid the last run left behind, laid out as the solver lays
// its own (one arena, pipe after pipe, each pipe's levels together), for
// timing the pipe pass alone.
struct PipePassGrid {
  std::pmr::monotonic_buffer_resource memory;
  std::vector<PipeState> pipes;
  std::vector<PointArray> new_head;
  std::vector<PointArray> new_velocity;
  std::vector<PipeEndCoefficients> ends;
  FrictionSettings friction;

  explicit PipePassGrid(const MOCSolver& solver)
      : friction{solver.parameters().dt, solver.parameters().k_bru} {
    const std::vector<PipeState>& grid = solver.pipeStates();
    pipes.reserve(grid.size());
    new_head.reserve(grid.size());
    new_velocity.reserve(grid.size());
    for (const PipeState& pipe : grid) {
      pipes.emplace_back(&memory) = pipe;  // the arrays keep this arena
      new_head.emplace_back(pipe.head, &memory);
      new_velocity.emplace_back(pipe.velocity, &memory);
    }
    ends.assign(grid.size(), PipeEndCoefficients{});
  }
};

// The least a pipe's step can cost: read head, velocity and previous
// velocity, write the next head and velocity and the previous velocity.
void streamingCopy(PipePassGrid& grid, std::size_t k) {
  PipeState& pipe = grid.pipes[k];
  const double* __restrict h = pipe.head.data();
  const double* __restrict v = pipe.velocity.data();
  double* __restrict vf = pipe.previous_velocity.data();
  double* __restrict h_next = grid.new_head[k].data();
  double* __restrict v_next = grid.new_velocity[k].data();
  for (int i = 0; i < pipe.num_points; ++i) {
    h_next[i] = h[i];
    v_next[i] = v[i];
    vf[i] = vf[i] + 0.0;
  }
}

// Time of `steps` pipe passes alone.
double pipePassSeconds(PipePassGrid& grid, int steps) {
  const auto start = Clock::now();
  for (int step = 0; step < steps; ++step)
    for (std::size_t k = 0; k < grid.pipes.size(); ++k)
      advancePipeInterior(grid.pipes[k], grid.friction, grid.new_head[k], grid.new_velocity[k], grid.ends[k]);
  return secondsSince(start);
}

// Exactly `steps` steps of dt 0.01 s on one thread, until run() hands over
// its results; releasing them afterwards is the caller's business. One
// thread, so that whole runs compare with the pipe passes and with each
// other per core (`threads` measures what a second core adds).
double runSeconds(MOCSolver& solver, int steps, RunOptions one_thread = {}) {
  one_thread.threads = 1;
  const auto start = Clock::now();
  const SimulationResults results = solver.run((steps - 0.5) * 0.01, {}, one_thread);
  return secondsSince(start);
}

void stream() {
  MOCSolver solver;
  bench::Network net;
  for (int k = 0; k < 100; ++k) bench::buildLongPipe(net, 100000, "L" + std::to_string(k));
  net.addTo(solver);
  const int steps = 20;
  solver.run(0.0);  // builds the grid
  const long points = gridPoints(solver);
  PipePassGrid grid(solver);
  double pass = 1e30;
  double copy = 1e30;
  for (int repeat = 0; repeat < 3; ++repeat) {
    pass = std::min(pass, pipePassSeconds(grid, steps));
    const auto start = Clock::now();
    for (int step = 0; step < steps; ++step)
      for (std::size_t k = 0; k < grid.pipes.size(); ++k) streamingCopy(grid, k);
    copy = std::min(copy, secondsSince(start));
  }
  std::printf(
      "stream:  %ld points, pipe pass %.2f ms/step, streaming copy %.2f ms/step, ratio %.2f (target <= "
      "1.3)\n",
      points, pass / steps * 1e3, copy / steps * 1e3, pass / copy);
  std::printf("         pipe pass %.0f M point updates/s\n", points * steps / pass / 1e6);
}

// The network case: a 23 x 23 grid of pipes (1040 pipes) with valves, pumps and tanks.
void layNetworkCase(MOCSolver& solver) {
  bench::Network net;
  bench::buildGrid(net, 23, 23);
  bench::addDevices(net);
  net.addTo(solver);
}

// About a million points: 36 grids of 23 x 23 pipes.
void layMillionCase(MOCSolver& solver) {
  bench::Network big;
  for (int k = 0; k < 36; ++k) bench::buildGrid(big, 23, 23, 7 + k, "G" + std::to_string(k) + "_");
  big.addTo(solver);
}

void network() {
  MOCSolver solver;
  layNetworkCase(solver);
  const int steps = 2000;
  // The same run keeping only its last step: what is left of the recorder is
  // the per-step check and the node extremes.
  RunOptions last_step;
  last_step.record_every = steps;
  double whole = 1e30;
  double unrecorded = 1e30;
  double pass = 1e30;
  for (int repeat = 0; repeat < 3; ++repeat) {
    whole = std::min(whole, runSeconds(solver, steps));
    unrecorded = std::min(unrecorded, runSeconds(solver, steps, last_step));
    PipePassGrid grid(solver);
    pass = std::min(pass, pipePassSeconds(grid, steps));
  }
  const long points = gridPoints(solver);
  std::printf(
      "network: %zu pipes, %zu nodes, %ld points, %d steps: whole run %.3f s, pipe passes %.3f s, ratio %.2f "
      "(target <= 1.3)\n",
      solver.pipes().size(), solver.nodes().size(), points, steps, whole, pass, whole / pass);
  std::printf(
      "         recording every series %.3f s (%.0f %% of the run); the run keeping its last step only %.3f "
      "s "
      "(%.2f x the pipe passes)\n",
      whole - unrecorded, 100.0 * (whole - unrecorded) / whole, unrecorded, unrecorded / pass);
  double load = 0.0;
  getloadavg(&load, 1);
  std::printf("         whole run %.0f M point updates/s, pipe pass %.0f M point updates/s (load %.1f)\n",
              points * double(steps) / whole / 1e6, points * double(steps) / pass / 1e6, load);
}

void scaling() {
  // The smallest case (about 4 MB of point arrays) outgrows the per-core
  // caches; the largest (about 280 MB) runs from main memory.
  // The sizes take turns, so that a busy spell of a shared machine spoils
  // one round of every size rather than every round of one size; the best
  // round of each size counts.
  const int steps = 50;
  const int factors[] = {1, 4, 16, 64};
  std::vector<MOCSolver> solvers(std::size(factors));
  for (std::size_t s = 0; s < solvers.size(); ++s) {
    bench::Network net;
    for (int k = 0; k < 16 * factors[s]; ++k)
      bench::buildGrid(net, 12, 12, 7 + k, "G" + std::to_string(k) + "_");
    net.addTo(solvers[s]);
  }
  std::vector<double> best(solvers.size(), 1e30);
  for (int round = 0; round < 5; ++round)
    for (std::size_t s = 0; s < solvers.size(); ++s)
      best[s] = std::min(best[s], runSeconds(solvers[s], steps));
  std::vector<double> sizes, times;
  for (std::size_t s = 0; s < solvers.size(); ++s) {
    const long points = gridPoints(solvers[s]);
    sizes.push_back(std::log(double(points)));
    times.push_back(std::log(best[s]));
    std::printf("scaling: %2dx  %8ld points  %7.3f s  %6.0f M point updates/s\n", factors[s], points, best[s],
                points * double(steps) / best[s] / 1e6);
  }
  // Least-squares slope of log time against log size.
  double mean_x = 0, mean_y = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    mean_x += sizes[i] / sizes.size(), mean_y += times[i] / times.size();
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    sxy += (sizes[i] - mean_x) * (times[i] - mean_y);
    sxx += (sizes[i] - mean_x) * (sizes[i] - mean_x);
  }
  std::printf("scaling: fitted exponent %.3f (target 1.0 +- 0.1)\n", sxy / sxx);
}

// Points of the last run's grid (DGCM): those holding an open cavity, those of
// pipes that take the full cavity pass, and all of them.
struct CavityCount {
  long open = 0;
  long full_pass = 0;
  long points = 0;
};
CavityCount countCavities(const MOCSolver& solver) {
  CavityCount count;
  for (const PipeCavities& pipe : solver.pipeCavities()) {
    const long points = static_cast<long>(pipe.volume.size());
    count.points += points;
    if (pipe.full_points > 0) count.full_pass += points;
    for (std::size_t i = 1; i + 1 < pipe.volume.size(); ++i)
      if (cavityOpen(pipe.volume[i], pipe.gas_interior)) ++count.open;
  }
  return count;
}

void cavities() {
  const int steps = 2000;
  for (const bool cavitating : {false, true}) {
    MOCSolver solver;
    bench::Network net;
    bench::buildGrid(net, 23, 23);
    bench::addDevices(net);
    if (cavitating) {
      // Pipes between two tanks standing 8 ft below their vapour HGL, with a ninth of the
      // network's points: under DGCM their interior holds open, growing cavities throughout.
      long points = 0;
      for (const PipeInput& pipe : net.pipes) points += std::lround(pipe.length / 40.0) + 1;
      NodeInput low = NodeInput{};
      low.type = node_kind::Tank;
      low.head = -14.0 * 2.31 - 8.0;
      for (const char* id : {"LOW_A", "LOW_B"}) {
        low.id = id;
        net.nodes.push_back(low);
      }
      for (int k = 0; k * 41 < points / 9; ++k) {
        PipeInput pipe;
        pipe.id = "LOW_P" + std::to_string(k);
        pipe.from_node = "LOW_A";
        pipe.to_node = "LOW_B";
        pipe.length = 40.0 * 40;
        net.pipes.push_back(pipe);
      }
    }
    net.addTo(solver);
    // The models take turns, so that a busy spell of a shared machine spoils a round of both.
    double legacy = 1e30;
    double gas = 1e30;
    for (int round = 0; round < 5; ++round) {
      solver.setCavitationModel(CavitationModel::LegacyClamp);
      legacy = std::min(legacy, runSeconds(solver, steps));
      solver.setCavitationModel(CavitationModel::DGCM);
      gas = std::min(gas, runSeconds(solver, steps));
    }
    const CavityCount count = countCavities(solver);
    std::printf(
        "cavities: %s: %ld points, %ld in pipes taking the cavity pass, %ld open cavities at the end\n",
        cavitating ? "a tenth of the points cavitating" : "no cavitation", count.points, count.full_pass,
        count.open);
    std::printf("          %d steps: LegacyClamp %.3f s, DGCM %.3f s, ratio %.2f (target <= %s)\n", steps,
                legacy, gas, gas / legacy, cavitating ? "2.0" : "1.10");
  }
}

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Steps by hand with and without the envelope, alternately, best of five;
// timed after `settle` steps, so that the first waves have passed.
double stepSeconds(MOCSolver& solver, bool envelope, int steps, int settle) {
  solver.initGrid(envelope);
  for (int step = 0; step < settle; ++step) solver.stepMOC();
  const auto start = Clock::now();
  for (int step = 0; step < steps; ++step) solver.stepMOC();
  return secondsSince(start) / steps;
}

void envelopeCase(const char* name, MOCSolver& solver, int steps, int settle = 0) {
  double with = 1e30;
  double without = 1e30;
  for (int repeat = 0; repeat < 5; ++repeat) {
    without = std::min(without, stepSeconds(solver, false, steps, settle));
    with = std::min(with, stepSeconds(solver, true, steps, settle));
  }
  std::printf(
      "envelope: %-8s %ld points: step %.3f ms without, %.3f ms with the envelope: %+.1f %% (target < 5 "
      "%%)\n",
      name, gridPoints(solver), without * 1e3, with * 1e3, (with - without) / without * 100);
}

void envelope() {
  MOCSolver network;
  bench::Network net;
  bench::buildGrid(net, 23, 23);
  bench::addDevices(net);
  net.addTo(network);
  network.run(0.0);
  // From the start, every pipe in motion, and again after 60 s, when the
  // waves have died down as they do through most of a long run.
  envelopeCase("network", network, 2000);
  envelopeCase("settled", network, 2000, 6000);
  MOCSolver lines;
  bench::Network long_pipes;
  for (int k = 0; k < 100; ++k) bench::buildLongPipe(long_pipes, 100000, "L" + std::to_string(k));
  long_pipes.addTo(lines);
  lines.run(0.0);
  envelopeCase("stream", lines, 20);
}

// Steps by hand on `threads` threads, best of five, s per step.
double threadedStepSeconds(MOCSolver& solver, std::int32_t threads, int steps) {
  double best = 1e30;
  for (int repeat = 0; repeat < 5; ++repeat) {
    solver.initGrid();
    solver.useThreads(threads);
    const auto start = Clock::now();
    for (int step = 0; step < steps; ++step) solver.stepMOC();
    best = std::min(best, secondsSince(start) / steps);
  }
  return best;
}

// Whole runs (recording included) on `threads` threads, best of three, s.
double threadedRunSeconds(MOCSolver& solver, std::int32_t threads, int steps) {
  RunOptions options;
  options.threads = threads;
  double best = 1e30;
  for (int repeat = 0; repeat < 3; ++repeat) {
    const auto start = Clock::now();
    const SimulationResults results = solver.run((steps - 0.5) * 0.01, {}, options);
    best = std::min(best, secondsSince(start));
  }
  return best;
}

void threadsCase(const char* name, MOCSolver& solver, int steps, bool whole) {
  solver.run(0.0);
  const double one = threadedStepSeconds(solver, 1, steps);
  const double two = threadedStepSeconds(solver, 2, steps);
  std::printf("threads: %-8s %8ld points: step %.3f ms on 1 thread, %.3f ms on 2: %.2fx (target >= 1.7)\n",
              name, gridPoints(solver), one * 1e3, two * 1e3, one / two);
  if (!whole) return;
  const double run_one = threadedRunSeconds(solver, 1, steps);
  const double run_two = threadedRunSeconds(solver, 2, steps);
  std::printf(
      "threads: %-8s whole run of %d steps with every series recorded: %.3f s on 1, %.3f s on 2: %.2fx\n",
      name, steps, run_one, run_two, run_one / run_two);
}

// The pipe pass alone, or the streaming copy, on a pool: each thread its
// share of the pipes, s per step, best of three.
double pooledPassSeconds(PipePassGrid& grid, WorkerPool& pool, bool copy, int steps) {
  std::vector<double> cost(grid.pipes.size());
  for (std::size_t k = 0; k < grid.pipes.size(); ++k) cost[k] = grid.pipes[k].num_points;
  const std::vector<std::int32_t> bounds = splitByCost(cost, pool.size());
  auto job = [&](int part) {
    for (std::int32_t k = bounds[part]; k < bounds[part + 1]; ++k) {
      if (copy)
        streamingCopy(grid, k);
      else
        advancePipeInterior(grid.pipes[k], grid.friction, grid.new_head[k], grid.new_velocity[k],
                            grid.ends[k]);
    }
  };
  double best = 1e30;
  for (int repeat = 0; repeat < 3; ++repeat) {
    const auto start = Clock::now();
    for (int step = 0; step < steps; ++step) pool.run(job);
    best = std::min(best, secondsSince(start) / steps);
  }
  return best;
}

// Steps by hand on 1, 2, 4, ... up to every core, best of five each: how
// far the step itself scales, without the recorder or the automatic choice.
void threadCountsCase(const char* name, MOCSolver& solver, int steps) {
  solver.run(0.0);
  double load = 0.0;
  getloadavg(&load, 1);
  const double one = threadedStepSeconds(solver, 1, steps);
  std::printf("threads: %-8s %8ld points: step %.3f ms on 1 thread;", name, gridPoints(solver), one * 1e3);
  const auto most = static_cast<std::int32_t>(std::min(usableCores(), 64));
  for (std::int32_t threads = 2;; threads = std::min(2 * threads, most)) {
    std::printf(" %d: %.2fx", threads, one / threadedStepSeconds(solver, threads, steps));
    if (threads == most) break;
  }
  std::printf(" (load %.1f)\n", load);
}

void threadCounts() {
  MOCSolver network;
  layNetworkCase(network);
  threadCountsCase("network", network, 500);
  MOCSolver large;
  layMillionCase(large);
  threadCountsCase("million", large, 20);
}

void threads() {
  // A network the size of the largest shipped ones (about 50,000 points),
  // with devices, and the 10 M-point pipe pass.
  MOCSolver network;
  bench::Network net;
  for (int k = 0; k < 4; ++k) bench::buildGrid(net, 16, 16, 7 + k, "G" + std::to_string(k) + "_");
  bench::addDevices(net);
  net.addTo(network);
  threadsCase("network", network, 500, true);
  threadCounts();
  MOCSolver lines;
  bench::Network long_pipes;
  for (int k = 0; k < 100; ++k) bench::buildLongPipe(long_pipes, 100000, "L" + std::to_string(k));
  long_pipes.addTo(lines);
  threadsCase("stream", lines, 20, false);
  PipePassGrid grid(lines);
  for (const int size : {1, 2}) {
    WorkerPool pool(size);
    const double pass = pooledPassSeconds(grid, pool, false, 20);
    const double copy = pooledPassSeconds(grid, pool, true, 20);
    std::printf(
        "threads: stream   pipe pass alone on %d thread(s): %.2f ms/step against a streaming copy of %.2f "
        "ms: "
        "ratio %.2f (target <= 1.3)\n",
        size, pass * 1e3, copy * 1e3, pass / copy);
  }
  // Where two threads start to pay: grids of growing size, step by step.
  long break_even = -1;
  for (const int side : {3, 4, 5, 6, 8, 10, 12, 16, 20, 24}) {
    MOCSolver solver;
    bench::Network grid;
    bench::buildGrid(grid, side, side);
    grid.addTo(solver);
    solver.run(0.0);
    const int steps = static_cast<int>(2e6 / gridPoints(solver)) + 50;
    const double one = threadedStepSeconds(solver, 1, steps);
    const double two = threadedStepSeconds(solver, 2, steps);
    std::printf("threads: grid %2dx%-2d %7ld points: %.1f us on 1 thread, %.1f us on 2: %.2fx\n", side, side,
                gridPoints(solver), one * 1e6, two * 1e6, one / two);
    if (break_even < 0 && one / two > 1.0) break_even = gridPoints(solver);
  }
  std::printf("threads: break-even about %ld grid points (the automatic choice starts at %ld)\n", break_even,
              kParallelGridPoints);
}

// `pipes` long pipes of `reaches` reaches (12 in at 2 ft/s, dt 0.01 s) in
// `solver`, its grid built; returns its grid points.
long layLongPipes(MOCSolver& solver, int pipes, int reaches) {
  bench::Network net;
  for (int k = 0; k < pipes; ++k) bench::buildLongPipe(net, reaches, "F" + std::to_string(k));
  net.addTo(solver);
  solver.run(0.0);
  return gridPoints(solver);
}

// The pipe pass where memory does not limit it: about 20,000 points (800 KB
// of point arrays, within one core's L2 cache) in long pipes and in pipes of
// a network's length, with the two-lane and the four-lane loop taking turns.
// Largest relative error of a pipe's sum of exponentials against its exact
// weighting function, from one step's dimensionless time to where the
// function has fallen to exp(-5) (laminar: tau 0.2, five of its slowest e-foldings).
double weightingError(double diameter_ft, double dt, double velocity) {
  const double reynolds = std::abs(velocity) * diameter_ft / kKinematicViscosity;
  const double step_tau = 4.0 * kKinematicViscosity * dt / (diameter_ft * diameter_ft);
  const bool laminar = reynolds < 2000.0;
  const double kappa = std::log10(15.29 / std::pow(reynolds, 0.0567));
  const double last = laminar ? 0.2 : 5.0 * 12.86 / std::pow(reynolds, kappa);
  const WeightingTerms terms = weightingTerms(reynolds, step_tau);
  double worst = 0.0;
  for (double tau = step_tau; tau < last; tau *= 1.02) {
    double sum = 0.0;
    for (int k = 0; k < terms.count; ++k) sum += terms.weight[k] * std::exp(-terms.exponent[k] * tau);
    const double exact = laminar ? zielkeWeighting(tau) : vardyBrownWeighting(reynolds, tau);
    worst = std::max(worst, std::abs(sum / exact - 1.0));
  }
  return worst;
}

// The pipe pass with convolution friction against steady friction alone,
// on a grid that stays in cache (20 pipes of 500 reaches) and one that does
// not (10 of 100,000); dt 0.01 s, 12 in pipes at 2 ft/s. Then how many
// terms a step carries, and how closely they follow the weighting function,
// for pipes of 1 in to 48 in at 0.1 and 3 ft/s and steps of 1e-4 to 1e-2 s.
void friction() {
  for (const auto& [pipes, reaches] : {std::pair{20, 500}, std::pair{10, 100000}}) {
    MOCSolver solver;
    const long points = layLongPipes(solver, pipes, reaches);
    const int steps = std::max(5, static_cast<int>(2e7 / points));
    PipePassGrid steady(solver);
    steady.friction.k_bru = 0.0;
    PipePassGrid convolution(solver);
    std::vector<ConvolutionFriction> terms;
    for (PipeState& pipe : convolution.pipes) {
      terms.push_back(convolutionFriction(pipe.diameter_ft, pipe.wave_speed, 0.01, pipe.velocity[0]));
      pipe.friction_history.assign(static_cast<std::size_t>(terms.back().count) * pipe.num_points, 0.0);
    }
    const auto convolutionSeconds = [&] {
      const auto start = Clock::now();
      for (int step = 0; step < steps; ++step)
        for (std::size_t k = 0; k < convolution.pipes.size(); ++k) {
          FrictionSettings settings = convolution.friction;
          settings.convolution = &terms[k];
          advancePipeInterior(convolution.pipes[k], settings, convolution.new_head[k],
                              convolution.new_velocity[k], convolution.ends[k]);
        }
      return secondsSince(start);
    };
    double with_steady = 1e30;
    double with_convolution = 1e30;
    for (int repeat = 0; repeat < 3; ++repeat) {
      with_steady = std::min(with_steady, pipePassSeconds(steady, steps));
      with_convolution = std::min(with_convolution, convolutionSeconds());
    }
    std::printf(
        "friction: %ld points (%s), %d exponential terms: steady %.1f, convolution %.1f M point updates/s, "
        "ratio %.2f\n",
        points, reaches > 1000 ? "out of cache" : "in cache", terms.front().count,
        points * steps / with_steady / 1e6, points * steps / with_convolution / 1e6,
        with_convolution / with_steady);
  }
  // The recursion alone on 500 points of a 12 in main: one point after the
  // other (a chain of dependent additions each) against four side by side.
  {
    const ConvolutionFriction c = convolutionFriction(1.0, 4000.0, 0.01, 2.0);
    constexpr int kPoints = 500;
    std::vector<double> state(static_cast<std::size_t>(c.count) * kPoints, 0.0), velocity(kPoints),
        previous(kPoints), heads(kPoints);
    double one = 1e30;
    double four = 1e30;
    for (int repeat = 0; repeat < 50; ++repeat) {
      for (int j = 0; j < kPoints; ++j) velocity[j] = 2.0 + 1e-3 * ((j + repeat) % 7);
      std::vector<double> kept = previous;
      auto start = Clock::now();
      for (int step = 0; step < 200; ++step)
        for (int j = 0; j < kPoints; ++j)
          heads[j] = convolutionHead(c, state.data() + j * c.count, velocity[j] - previous[j]);
      one = std::min(one, secondsSince(start));
      start = Clock::now();
      for (int step = 0; step < 200; ++step) {
        convolutionHeads(c, state.data(), velocity.data(), previous.data(), heads.data(), kPoints);
        previous = kept;
      }
      four = std::min(four, secondsSince(start));
      previous = velocity;
    }
    std::printf(
        "friction: recursion alone, %d terms: one point at a time %.1f, four side by side %.1f M points/s\n",
        c.count, 200.0 * kPoints / one / 1e6, 200.0 * kPoints / four / 1e6);
  }
  for (const double diameter_in : {1.0, 12.0, 48.0})
    for (const double velocity : {0.1, 3.0})
      for (const double dt : {1e-4, 1e-2}) {
        const double diameter = diameter_in / 12.0;
        std::printf(
            "friction: %2.0f in, %.1f ft/s (Re %.0f), dt %.0e s: %2d terms carried, weighting within %.2f "
            "%%\n",
            diameter_in, velocity, velocity * diameter / kKinematicViscosity, dt,
            convolutionFriction(diameter, 4000.0, dt, velocity).count,
            100.0 * weightingError(diameter, dt, velocity));
      }
}

// The pipe pass of a viscoelastic wall (1, 3 and 5 Kelvin-Voigt elements,
// retardation times 0.05 to 50 s) against the elastic one, on a grid that
// stays in cache (20 pipes of 500 reaches) and one that does not (10 of
// 100,000); dt 0.01 s, 12 in pipes at 2 ft/s, steady friction. Medians of five.
void creep() {
  for (const auto& [pipes, reaches] : {std::pair{20, 500}, std::pair{10, 100000}}) {
    MOCSolver solver;
    const long points = layLongPipes(solver, pipes, reaches);
    const int steps = std::max(5, static_cast<int>(2e7 / points));
    const auto median = [](std::vector<double> times) {
      std::sort(times.begin(), times.end());
      return times[times.size() / 2];
    };
    PipePassGrid elastic(solver);
    elastic.friction.k_bru = 0.0;
    std::vector<double> elastic_times;
    for (int repeat = 0; repeat < 5; ++repeat) elastic_times.push_back(pipePassSeconds(elastic, steps));
    const double with_elastic = median(elastic_times);
    for (const int elements : {1, 3, 5}) {
      PipePassGrid viscoelastic(solver);
      viscoelastic.friction.k_bru = 0.0;
      std::vector<WallCreep> walls;
      for (std::size_t k = 0; k < viscoelastic.pipes.size(); ++k) {
        PipeInput wall = solver.pipes()[k];
        for (int e = 0; e < elements; ++e) {
          wall.creep_compliance.push_back(1e-7);
          wall.retardation_time.push_back(0.05 * std::pow(10.0, e * 3.0 / std::max(1, elements - 1)));
        }
        PipeState& pipe = viscoelastic.pipes[k];
        walls.push_back(wallCreep(wall, pipe.wave_speed, 0.01));
        pipe.creep_history.assign(static_cast<std::size_t>(elements) * pipe.num_points, 0.0);
      }
      std::vector<double> times;
      for (int repeat = 0; repeat < 5; ++repeat) {
        const auto start = Clock::now();
        for (int step = 0; step < steps; ++step)
          for (std::size_t k = 0; k < viscoelastic.pipes.size(); ++k) {
            FrictionSettings settings = viscoelastic.friction;
            settings.creep = &walls[k];
            advancePipeInterior(viscoelastic.pipes[k], settings, viscoelastic.new_head[k],
                                viscoelastic.new_velocity[k], viscoelastic.ends[k]);
          }
        times.push_back(secondsSince(start));
      }
      const double with_creep = median(times);
      std::printf(
          "creep:   %ld points (%s), %d element(s): elastic %.1f, viscoelastic %.1f M point updates/s, "
          "ratio %.2f\n",
          points, reaches > 1000 ? "out of cache" : "in cache", elements, points * steps / with_elastic / 1e6,
          points * steps / with_creep / 1e6, with_creep / with_elastic);
    }
  }
}

void lanes() {
  if (widestPipePassLanes() < 4) {
    std::printf("lanes:   this processor has no AVX2: the pipe pass runs two lanes only\n");
    return;
  }
  struct Case {
    const char* name;
    int pipes;
    int reaches;
  };
  for (const Case& c : {Case{"long", 20, 1000}, Case{"short", 500, 40}}) {
    MOCSolver solver;
    bench::Network net;
    for (int k = 0; k < c.pipes; ++k) bench::buildLongPipe(net, c.reaches, "L" + std::to_string(k));
    net.addTo(solver);
    solver.run(0.0);  // builds the grid
    PipePassGrid grid(solver);
    const long points = gridPoints(solver);
    const int steps = 2000;
    double two = 1e30;
    double four = 1e30;
    for (int round = 0; round < 5; ++round) {
      setPipePassWidth(2);
      two = std::min(two, pipePassSeconds(grid, steps));
      setPipePassWidth(4);
      four = std::min(four, pipePassSeconds(grid, steps));
    }
    const double per_point = 1e9 / (double(points) * steps);
    std::printf(
        "lanes:   %-5s %3d pipes, %ld points, %d steps: two lanes %.3f ns/point, four lanes %.3f ns/point, "
        "ratio %.2f (target > 1.0)\n",
        c.name, c.pipes, points, steps, two * per_point, four * per_point, two / four);
  }
}

void memory() {
  const long before = peakResidentKiB();
  MOCSolver solver;
  bench::Network net;
  for (int k = 0; k < 4; ++k) bench::buildGrid(net, 12, 12, 7 + k, "G" + std::to_string(k) + "_");
  net.addTo(solver);
  const int steps = 5000;
  RunOptions everything;
  everything.envelopes = true;
  everything.extra_series = true;
  const SimulationResults results = solver.run((steps - 0.5) * 0.01, {}, everything);
  double series_bytes = results.time.size() * sizeof(double);
  auto add = [&](const auto& map) {
    for (const auto& [id, series] : map) series_bytes += series.size() * sizeof(series[0]);
  };
  add(results.node_head), add(results.node_pressure), add(results.pipe_flow_gpm),
      add(results.node_cavitation);
  add(results.node_cavity_volume), add(results.node_cavity_active), add(results.node_cavity_collapse_flag);
  add(results.node_cavity_collapse_count), add(results.valve_position), add(results.valve_velocity);
  add(results.valve_setting), add(results.pump_speed), add(results.turbine_speed);
  add(results.pipe_max_cavity_volume);
  double grid_bytes = 0;
  for (const PipeState& pipe : solver.pipeStates()) grid_bytes += 5.0 * pipe.num_points * sizeof(double);
  const double peak = (peakResidentKiB() - before) * 1024.0;
  std::printf(
      "memory:  recorded series %.1f MiB, grid %.1f MiB, peak resident growth %.1f MiB = series + %.1f %% "
      "(target <= 20 %%)\n",
      series_bytes / 1048576, grid_bytes / 1048576, peak / 1048576,
      (peak - series_bytes) / series_bytes * 100);
}
}  // namespace

// Whole runs, every series recorded, on `threads` threads (0: the automatic
// choice), best of `repeats`; the count the run ended on goes to `ended_on`.
double wholeRunSeconds(MOCSolver& solver, std::int32_t threads, int steps, int repeats, int& ended_on) {
  RunOptions options;
  options.threads = threads;
  double best = 1e30;
  for (int repeat = 0; repeat < repeats; ++repeat) {
    const auto start = Clock::now();
    const SimulationResults results = solver.run((steps - 0.5) * 0.01, {}, options);
    best = std::min(best, secondsSince(start));
    ended_on = solver.threads();
  }
  return best;
}

void autoCase(const char* name, MOCSolver& solver, int steps, int repeats) {
  solver.run(0.0);
  double load = 0.0;
  getloadavg(&load, 1);
  int ended_on = 1;
  const double one = wholeRunSeconds(solver, 1, steps, repeats, ended_on);
  const double chosen = wholeRunSeconds(solver, 0, steps, repeats, ended_on);
  const int most = solver.mostAutomaticThreads();
  std::printf(
      "auto:    %-8s %8ld points, %d steps: 1 thread %.3f s, automatic %.3f s (ended on %d of at most %d): "
      "%.2fx (load %.1f)\n",
      name, gridPoints(solver), steps, one, chosen, ended_on, most, one / chosen, load);
  // Every core, as the choice was made before it timed the steps.
  int unused = 0;
  const double all = wholeRunSeconds(solver, most, steps, 1, unused);
  std::printf("auto:    %-8s on all %d threads %.3f s: %.2fx\n", name, most, all, one / all);
}

void automatic() {
  MOCSolver network;
  layNetworkCase(network);
  autoCase("network", network, 2000, 3);
  MOCSolver large;
  layMillionCase(large);
  autoCase("million", large, 200, 2);
}

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  if (what == "stream" || what == "all") stream();
  if (what == "network" || what == "all") network();
  if (what == "scaling" || what == "all") scaling();
  if (what == "cavities" || what == "all") cavities();
  if (what == "envelope" || what == "all") envelope();
  if (what == "threads" || what == "all") threads();
  if (what == "counts") threadCounts();
  if (what == "lanes" || what == "all") lanes();
  if (what == "auto" || what == "all") automatic();
  if (what == "friction" || what == "all") friction();
  if (what == "creep" || what == "all") creep();
  if (what == "memory") memory();
  if (what == "all") std::printf("memory:  run `step_bench memory` in a process of its own\n");
}
