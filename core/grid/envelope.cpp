#include "envelope.h"

#include <algorithm>
#include <cstring>

#include "lanes.h"
#include "pipe_pass_width.h"

namespace pemvo {

namespace {
// Points looked at together: a block of 256 bytes of heads is written back
// only when one of its points sets an extreme.
constexpr std::size_t kBlock = 32;

std::size_t blocksOf(std::size_t points) {
  return (points + kBlock - 1) / kBlock;
}

// One pipe's share of the envelope's arrays: its points' extremes and steps,
// and its blocks' flags.
struct PipeExtremes {
  double* max_head;
  double* min_head;
  std::int32_t* max_step;
  std::int32_t* min_step;
  std::uint8_t* block_moved;
};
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
// Two or four points at a time (lanes.h), with the same comparisons and
// selections per point at either width, so the extremes and their steps do
// not depend on it. Four-lane registers only exist inside a function built
// for AVX, and how they cross a call depends on that: none is passed or
// returned by value, and every helper is inlined into the entry points below.
template <typename Vector, typename T>
[[gnu::always_inline]] inline void load(const T* at, Vector& v) {
  std::memcpy(&v, at, sizeof v);
}

template <typename Vector, typename T>
[[gnu::always_inline]] inline void store(T* at, const Vector& v) {
  std::memcpy(at, &v, sizeof v);
}

template <typename Bits>
[[gnu::always_inline]] inline bool anyLane(const Bits& bits) {
  std::uint64_t any = 0;
  for (std::size_t k = 0; k < sizeof bits / sizeof any; ++k) any |= bits[k];
  return any != 0;
}

// Whether a point of the block [h, h + n) lies beyond its extremes, from a
// read of the extremes alone. Masks are or-ed as plain bits: or-ing them as
// comparison results costs the compiler a round trip through scalar registers.
template <int kLanes>
[[gnu::always_inline]] inline bool beyondExtremes(const PipeExtremes& pipe, std::size_t first,
                                                  const double* h, std::size_t n) {
  using L = Lanes<kLanes>;
  const double* max_head = pipe.max_head + first;
  const double* min_head = pipe.min_head + first;
  typename L::Bits beyond = {};
  typename L::Values now, highest, lowest;
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    load(h + i, now);
    load(max_head + i, highest);
    load(min_head + i, lowest);
    beyond = beyond | typename L::Bits(now > highest) | typename L::Bits(now < lowest);
  }
  bool moved = anyLane(beyond);
  for (; i < n; ++i) moved |= h[i] > max_head[i] || h[i] < min_head[i];
  return moved;
}

// Takes the block [h, h + n) into its extremes at step `step`; whether any
// point set one. Selecting rather than branching: in a network in motion
// about a third of the points set a new extreme in a step, too many for
// branches to predict. A tie keeps the earlier step. A NaN head never
// replaces an extreme here; the recorder's checks stop such a run.
template <int kLanes>
[[gnu::always_inline]] inline bool takeExtremes(const PipeExtremes& pipe, std::size_t first, const double* h,
                                                std::size_t n, std::int32_t step) {
  using L = Lanes<kLanes>;
  double* max_head = pipe.max_head + first;
  double* min_head = pipe.min_head + first;
  std::int32_t* max_step = pipe.max_step + first;
  std::int32_t* min_step = pipe.min_step + first;
  const typename L::Steps steps = typename L::Steps{} + step;
  typename L::Bits moved = {};
  typename L::Values now, highest, lowest;
  typename L::Steps step_up, step_down;
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    load(h + i, now);
    load(max_head + i, highest);
    load(min_head + i, lowest);
    load(max_step + i, step_up);
    load(min_step + i, step_down);
    const typename L::Mask higher = now > highest;
    const typename L::Mask lower = now < lowest;
    moved = moved | typename L::Bits(higher) | typename L::Bits(lower);
    store(max_head + i, typename L::Values(higher ? now : highest));
    store(min_head + i, typename L::Values(lower ? now : lowest));
    const typename L::Steps up = __builtin_convertvector(higher, typename L::Steps);
    const typename L::Steps down = __builtin_convertvector(lower, typename L::Steps);
    store(max_step + i, typename L::Steps(up ? steps : step_up));
    store(min_step + i, typename L::Steps(down ? steps : step_down));
  }
  bool any = anyLane(moved);
  for (; i < n; ++i) {
    if (h[i] > max_head[i]) max_head[i] = h[i], max_step[i] = step, any = true;
    if (h[i] < min_head[i]) min_head[i] = h[i], min_step[i] = step, any = true;
  }
  return any;
}

// Once the first waves have passed, a step sets new extremes at few points:
// a block is first only compared, a read of its extremes, and written only
// where one of its points sets an extreme. A block that set one in the step
// before (a wave front, a slow drift) likely sets one again and is written
// at once.
template <int kLanes>
[[gnu::always_inline]] inline void updatePipe(const PipeExtremes& pipe, const double* h, std::size_t n,
                                              std::int32_t step) {
  std::uint8_t* moved_before = pipe.block_moved;
  for (std::size_t block = 0; block < n; block += kBlock, ++moved_before) {
    const std::size_t count = std::min(kBlock, n - block);
    if (*moved_before || beyondExtremes<kLanes>(pipe, block, h + block, count))
      *moved_before = takeExtremes<kLanes>(pipe, block, h + block, count, step);
  }
}

void updateTwoLanes(const PipeExtremes& pipe, const double* h, std::size_t n, std::int32_t step) {
  updatePipe<2>(pipe, h, n, step);
}

#if defined(__x86_64__)
// Built for AVX2 while the rest stays portable; entered only where the
// processor has it (the width the pipe pass runs, asked once).
__attribute__((target("avx2"))) void updateFourLanes(const PipeExtremes& pipe, const double* h, std::size_t n,
                                                     std::int32_t step) {
  updatePipe<4>(pipe, h, n, step);
}
#endif
}  // namespace

void HeadEnvelope::update(std::size_t p, std::span<const double> head) {
  const std::size_t first = start_[p];
  const PipeExtremes pipe{max_head_.data() + first, min_head_.data() + first, max_step_.data() + first,
                          min_step_.data() + first, block_moved_.data() + first_block_[p]};
#if defined(__x86_64__)
  if (pipePassLanes() == 4) return updateFourLanes(pipe, head.data(), head.size(), step_);
#endif
  updateTwoLanes(pipe, head.data(), head.size(), step_);
}

}  // namespace pemvo
