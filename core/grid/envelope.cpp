#include "envelope.h"

#include <algorithm>
#include <cstring>

namespace pemvo {

namespace {
// Points looked at together: a block of 256 bytes of heads is written back
// only when one of its points sets an extreme.
constexpr std::size_t kBlock = 32;

std::size_t blocksOf(std::size_t points) {
  return (points + kBlock - 1) / kBlock;
}
}  // namespace

void HeadEnvelope::reset(const std::vector<PipeState>& pipes, bool tracking) {
  start_.clear();
  first_block_.clear();
  block_moved_.clear();
  max_head_.clear();
  min_head_.clear();
  max_step_.clear();
  min_step_.clear();
  step_ = 0;
  if (!tracking) return;
  start_.reserve(pipes.size() + 1);
  start_.push_back(0);
  first_block_.reserve(pipes.size() + 1);
  first_block_.push_back(0);
  for (const PipeState& pipe : pipes) {
    start_.push_back(start_.back() + pipe.head.size());
    first_block_.push_back(first_block_.back() + blocksOf(pipe.head.size()));
  }
  block_moved_.assign(first_block_.back(), 1);
  max_head_.reserve(start_.back());
  for (const PipeState& pipe : pipes) max_head_.insert(max_head_.end(), pipe.head.begin(), pipe.head.end());
  min_head_ = max_head_;
  max_step_.assign(start_.back(), 0);
  min_step_.assign(start_.back(), 0);
}

namespace {
using Pair = double __attribute__((vector_size(16)));
using PairMask = std::int64_t __attribute__((vector_size(16)));
using PairBits = std::uint64_t __attribute__((vector_size(16)));
using StepPair = std::int32_t __attribute__((vector_size(8)));

template <typename Vector, typename T>
Vector load(const T* at) {
  Vector v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

template <typename Vector, typename T>
void store(T* at, Vector v) {
  std::memcpy(at, &v, sizeof v);
}
}  // namespace

void HeadEnvelope::update(std::size_t p, std::span<const double> head) {
  const std::size_t first = start_[p];
  const double* max_head = max_head_.data() + first;
  const double* min_head = min_head_.data() + first;
  const double* h = head.data();
  const std::size_t n = head.size();
  // Once the first waves have passed, a step sets new extremes at few
  // points: a block is first only compared, a read of its extremes, and
  // written only where one of its points sets an extreme. A block that set
  // one in the step before (a wave front, a slow drift) likely sets one again
  // and is written at once.
  std::uint8_t* moved_before = block_moved_.data() + first_block_[p];
  for (std::size_t block = 0; block < n; block += kBlock, ++moved_before) {
    const std::size_t end = std::min(n, block + kBlock);
    if (*moved_before) {
      *moved_before = takePoints(first + block, h + block, end - block);
      continue;
    }
    // Masks as plain bits: or-ing them as comparison results costs the
    // compiler a round trip through scalar registers.
    PairBits beyond = {0, 0};
    std::size_t i = block;
    for (; i + 2 <= end; i += 2) {
      const Pair now = load<Pair>(h + i);
      beyond = beyond | PairBits(now > load<Pair>(max_head + i)) | PairBits(now < load<Pair>(min_head + i));
    }
    bool moved = (beyond[0] | beyond[1]) != 0;
    for (; i < end; ++i) moved |= h[i] > max_head[i] || h[i] < min_head[i];
    if (moved) *moved_before = takePoints(first + block, h + block, end - block);
  }
}

bool HeadEnvelope::takePoints(std::size_t first, const double* h, std::size_t n) {
  double* max_head = max_head_.data() + first;
  double* min_head = min_head_.data() + first;
  std::int32_t* max_step = max_step_.data() + first;
  std::int32_t* min_step = min_step_.data() + first;
  // Two points at a time, selecting rather than branching: in a network in
  // motion about a third of the points set a new extreme in a step, too many
  // for branches to predict. A tie keeps the earlier step. A NaN head never
  // replaces an extreme here; the recorder's checks stop such a run.
  const StepPair step = {step_, step_};
  PairBits moved = {0, 0};
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const Pair now = load<Pair>(h + i);
    const Pair highest = load<Pair>(max_head + i);
    const Pair lowest = load<Pair>(min_head + i);
    const PairMask higher = now > highest;
    const PairMask lower = now < lowest;
    moved = moved | PairBits(higher) | PairBits(lower);
    store(max_head + i, higher ? now : highest);
    store(min_head + i, lower ? now : lowest);
    const StepPair up = __builtin_convertvector(higher, StepPair);
    const StepPair down = __builtin_convertvector(lower, StepPair);
    store(max_step + i, up ? step : load<StepPair>(max_step + i));
    store(min_step + i, down ? step : load<StepPair>(min_step + i));
  }
  bool any = (moved[0] | moved[1]) != 0;
  for (; i < n; ++i) {
    if (h[i] > max_head[i]) max_head[i] = h[i], max_step[i] = step_, any = true;
    if (h[i] < min_head[i]) min_head[i] = h[i], min_step[i] = step_, any = true;
  }
  return any;
}

}  // namespace pemvo
