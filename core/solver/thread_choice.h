#pragma once

#include <vector>

namespace pemvo {

// The automatic thread count of a run, chosen from the run's own step times:
// whether threads pay depends on the grid, the machine and what else runs on
// it, none of which is known before the first steps. It first times a few
// steps on each candidate count (1, 2, 4, ... up to `most`), then runs on the
// fastest, and now and then times the counts either side of it, and one
// thread, against the current one, so that a machine that gets busier or
// quieter moves the choice. Steps that grow clearly slower than the choice
// was timed at (other programs took the cores its threads wait for) bring
// that check forward at once, and one thread is always among its candidates.
// Results never depend on it: the step gives the same numbers on any count.
// It only reads the times it is told; the caller switches the threads.
// The cores this process may run on: its affinity (a taskset, a container's
// CPU set) where the system tells it, else the machine's; at least 1. More
// threads than these only wait for each other.
int usableCores();

class ThreadChoice {
 public:
  explicit ThreadChoice(int most);

  // The count the next step should run on.
  int threads() const { return levels_[current_]; }

  // One step took `seconds` on threads(); `now` is the run's clock (s, any origin).
  void stepTook(double seconds, double now);

 private:
  // A count is timed over at least this many steps and this long, after one
  // step that warms it up (a new pool's threads, caches of another split).
  // Long enough that one preempted step does not decide the count.
  static constexpr int kTimedSteps = 4;
  static constexpr double kTimedSeconds = 4e-3;
  // Re-checks start this long after the first choice and space out, doubling
  // while the choice stands, to at most the longest spacing.
  static constexpr double kFirstSpacing = 0.25;
  static constexpr double kLongestSpacing = 2.0;
  // A count with more threads must beat the one with fewer by this fraction.
  static constexpr double kMargin = 0.03;
  // In the first round, a level this much slower than one with fewer threads
  // ends the climb.
  static constexpr double kClimbLimit = 1.2;
  // Steps on the choice this much slower than it was timed at re-check now.
  static constexpr double kSlowdown = 1.5;

  void startTiming(std::size_t level);
  void settle(double now);
  bool better(std::size_t level, std::size_t than) const;

  std::vector<int> levels_;
  std::vector<double> mean_;        // s per step of each level, as last timed
  std::vector<int> round_;          // the round each level was last timed in
  int rounds_ = 0;                  // the first round times every level; later ones the neighbours
  std::vector<std::size_t> queue_;  // levels left to time, next first
  std::size_t current_ = 0;
  bool timing_ = true;
  bool warmed_ = false;
  int steps_ = 0;
  double seconds_ = 0.0;  // of the steps timed on the current level
  int window_steps_ = 0;  // the latest steps on the choice, against a slowdown
  double window_seconds_ = 0.0;
  double next_check_ = 0.0;
  double spacing_ = kFirstSpacing;
  std::size_t settled_ = 0;  // level of the last choice
};

}  // namespace pemvo
