#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pipe_state.h"

namespace pemvo {

// Highest and lowest head at every grid point of every pipe over a run, with
// the step at which each was first reached. The points of all pipes lie back
// to back, pipe after pipe; the step updates a pipe while its new level is in cache.
class HeadEnvelope {
 public:
  // Starts from the heads of the grid as it stands (step 0); an empty envelope when not tracking.
  void reset(const std::vector<PipeState>& pipes, bool tracking);

  bool tracking() const { return !start_.empty(); }

  // Counts one more step; the updates that follow belong to it.
  void beginStep() { ++step_; }

  // Takes pipe p's new heads into its extremes.
  void update(std::size_t p, std::span<const double> head);

  std::size_t pipeCount() const { return start_.empty() ? 0 : start_.size() - 1; }
  std::span<const double> maxHead(std::size_t p) const { return slice(max_head_, p); }
  std::span<const double> minHead(std::size_t p) const { return slice(min_head_, p); }
  std::span<const std::int32_t> maxStep(std::size_t p) const { return slice(max_step_, p); }
  std::span<const std::int32_t> minStep(std::size_t p) const { return slice(min_step_, p); }

 private:
  template <typename T>
  std::span<const T> slice(const std::vector<T>& values, std::size_t p) const {
    return std::span<const T>(values).subspan(start_[p], start_[p + 1] - start_[p]);
  }

  std::vector<std::size_t> start_;         // first point of each pipe, then the total
  std::vector<std::size_t> first_block_;   // first block of each pipe, then the total
  std::vector<std::uint8_t> block_moved_;  // whether a block set an extreme in the last step
  std::vector<double> max_head_;
  std::vector<double> min_head_;
  std::vector<std::int32_t> max_step_;
  std::vector<std::int32_t> min_step_;
  std::int32_t step_ = 0;
};

}  // namespace pemvo
