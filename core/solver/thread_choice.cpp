#include "thread_choice.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <thread>

namespace pemvo {

int usableCores() {
#if defined(__linux__)
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof(cores), &cores) == 0) return std::max(CPU_COUNT(&cores), 1);
#endif
  return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

ThreadChoice::ThreadChoice(int most) {
  most = std::max(most, 1);
  for (int threads = 1; threads < most; threads *= 2) levels_.push_back(threads);
  levels_.push_back(most);
  mean_.assign(levels_.size(), 0.0);
  round_.assign(levels_.size(), -1);
  // The first round times every level from one thread up; the queue is
  // consumed from its back.
  for (std::size_t level = levels_.size(); level-- > 1;) queue_.push_back(level);
  startTiming(0);
}

void ThreadChoice::startTiming(std::size_t level) {
  current_ = level;
  timing_ = true;
  warmed_ = false;
  steps_ = 0;
  seconds_ = 0.0;
}

// Only figures of the round that just ended compare: older ones describe
// the machine as it was.
bool ThreadChoice::better(std::size_t level, std::size_t than) const {
  if (round_[level] != rounds_) return false;
  if (round_[than] != rounds_) return true;
  // More threads cost the machine more cores: they must gain clearly.
  const double margin = levels_[level] > levels_[than] ? 1.0 - kMargin : 1.0 + kMargin;
  return mean_[level] < mean_[than] * margin;
}

void ThreadChoice::settle(double now) {
  std::size_t best = settled_;
  for (std::size_t level = 0; level < levels_.size(); ++level)
    if (level != best && better(level, best)) best = level;
  spacing_ = best == settled_ ? std::min(2.0 * spacing_, kLongestSpacing) : kFirstSpacing;
  settled_ = best;
  current_ = best;
  timing_ = false;
  steps_ = 0;
  seconds_ = 0.0;
  window_steps_ = 0;
  window_seconds_ = 0.0;
  next_check_ = now + spacing_;
  ++rounds_;
}

void ThreadChoice::stepTook(double seconds, double now) {
  if (levels_.size() == 1) return;
  if (timing_) {
    if (!warmed_) {
      warmed_ = true;
      return;
    }
    seconds_ += seconds;
    if (++steps_ < kTimedSteps || seconds_ < kTimedSeconds) return;
    mean_[current_] = seconds_ / steps_;
    round_[current_] = rounds_;
    // In the first round, a level clearly slower than one with fewer threads
    // ends the climb: more threads only add barriers from there on.
    bool climb = true;
    for (std::size_t level = 0; level < current_; ++level)
      if (mean_[current_] > kClimbLimit * mean_[level]) climb = false;
    if (rounds_ == 0 && !climb) queue_.clear();
    if (!queue_.empty()) {
      const std::size_t next = queue_.back();
      queue_.pop_back();
      startTiming(next);
      return;
    }
    settle(now);
    return;
  }
  // Running on the choice: its own steps keep its figure current, so that the
  // neighbours are timed against the machine as it is now.
  seconds_ += seconds;
  ++steps_;
  window_seconds_ += seconds;
  ++window_steps_;
  bool slowed = false;
  if (window_steps_ >= kTimedSteps && window_seconds_ >= kTimedSeconds) {
    slowed = window_seconds_ / window_steps_ > kSlowdown * mean_[current_];
    window_steps_ = 0;
    window_seconds_ = 0.0;
  }
  if ((now < next_check_ && !slowed) || steps_ < kTimedSteps) return;
  mean_[current_] = seconds_ / steps_;
  round_[current_] = rounds_;
  const std::size_t here = current_;
  // Timed last to first: one thread, the fewer threads, then the more.
  if (here + 1 < levels_.size()) queue_.push_back(here + 1);
  if (here > 0) queue_.push_back(here - 1);
  if (here > 1) queue_.push_back(0);
  const std::size_t next = queue_.back();
  queue_.pop_back();
  startTiming(next);
}

}  // namespace pemvo
