// The automatic thread count, fed step times of a made-up machine: what a
// step costs on each count is a table, the clock advances by the steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "solver/thread_choice.h"

using namespace pemvo;

namespace {
// Steps `steps` steps on the counts `choice` asks for, each costing
// cost(threads, time) s; returns the steps spent on each count.
std::map<int, int> stepOn(ThreadChoice& choice, const std::function<double(int, double)>& cost, int steps,
                          double& clock) {
  std::map<int, int> spent;
  for (int i = 0; i < steps; ++i) {
    const int threads = choice.threads();
    const double seconds = cost(threads, clock);
    clock += seconds;
    ++spent[threads];
    choice.stepTook(seconds, clock);
  }
  return spent;
}
}  // namespace

// A quiet machine where threads pay up to 8 of 15, a busy one where any
// second thread waits for the scheduler, and one where they only just pay:
// the run ends up on the fastest count, and the steps it spent finding it
// are a small part of the run.
TEST(ThreadChoice, SettlesOnTheFastestCountAndSpendsFewStepsOnTheOthers) {
  struct Case {
    const char* machine;
    std::map<int, double> step_ms;
    int fastest;
  };
  const Case cases[] = {
      {"quiet", {{1, 1.4}, {2, 0.75}, {4, 0.42}, {8, 0.3}, {15, 0.35}}, 8},
      {"busy", {{1, 1.4}, {2, 2.5}, {4, 4.0}, {8, 9.0}, {15, 20.0}}, 1},
      {"barely",
       {{1, 1.0}, {2, 0.99}, {4, 1.2}, {8, 2.0}, {15, 3.0}},
       1},  // within the margin: fewer threads
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    ThreadChoice choice(15);
    double clock = 0.0;
    const auto cost = [&](int threads, double) { return c.step_ms.at(threads) * 1e-3; };
    const std::map<int, int> spent = stepOn(choice, cost, 20000, clock);
    EXPECT_EQ(choice.threads(), c.fastest);
    double elsewhere = 0.0;
    for (const auto& [threads, steps] : spent)
      if (threads != c.fastest) elsewhere += steps * c.step_ms.at(threads) * 1e-3;
    EXPECT_LT(elsewhere, 0.03 * clock) << "time spent off the fastest count";
  }
}

// The machine gets busy half-way (any count above one slows down fourfold)
// and quiet again: the choice follows, at once when it slows down (the
// slower steps bring the check forward), within seconds when it quickens.
TEST(ThreadChoice, FollowsAMachineThatGetsBusyAndQuietAgain) {
  ThreadChoice choice(8);
  double clock = 0.0;
  bool busy = false;
  const auto cost = [&](int threads, double) {
    const double quiet = 1.0 / threads;  // ms, threads pay fully
    return (busy && threads > 1 ? 4.0 * quiet * threads : quiet) * 1e-3;
  };
  stepOn(choice, cost, 5000, clock);
  EXPECT_EQ(choice.threads(), 8);
  busy = true;
  const double busy_from = clock;
  while (choice.threads() != 1 && clock < busy_from + 30.0) stepOn(choice, cost, 1, clock);
  EXPECT_EQ(choice.threads(), 1);
  EXPECT_LT(clock - busy_from, 0.1);
  busy = false;
  const double quiet_from = clock;
  while (choice.threads() != 8 && clock < quiet_from + 30.0) stepOn(choice, cost, 1, clock);
  EXPECT_EQ(choice.threads(), 8);
  EXPECT_LT(clock - quiet_from, 15.0);
}

// A busy machine where a step on threads now and then waits a time slice for
// a preempted one (4 ms, the more threads the likelier): spiky times, of
// which only the mean tells. The run costs at most 5 % over one thread.
TEST(ThreadChoice, ARunOnABusyMachineCostsLittleMoreThanOnOneThread) {
  for (const unsigned seed : {1U, 2U, 3U}) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const auto stall = [](int threads) { return threads == 1 ? 0.0 : std::min(1.0, 0.05 * threads); };
    const auto cost = [&](int threads, double) {
      return (1.0 / threads + (uniform(random) < stall(threads) ? 4.0 : 0.0)) * 1e-3;
    };
    ThreadChoice choice(15);
    double clock = 0.0;
    const int steps = 3000;
    stepOn(choice, cost, steps, clock);
    EXPECT_LT(clock, 1.05 * steps * 1e-3) << "seed " << seed;
  }
}

// One core, or a grid that one pipe fills: nothing to choose, every step on one thread.
TEST(ThreadChoice, OneCandidateIsNoChoice) {
  ThreadChoice choice(1);
  double clock = 0.0;
  const auto spent = stepOn(
      choice, [](int, double) { return 1e-3; }, 100, clock);
  EXPECT_EQ(spent.size(), 1u);
  EXPECT_EQ(spent.at(1), 100);
}
