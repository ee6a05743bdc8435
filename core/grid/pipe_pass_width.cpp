#include "pipe_pass_width.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

namespace pemvo {

namespace {
int detectWidestLanes() {
#if defined(__x86_64__)
  // Initialised explicitly in case this runs before the runtime's own
  // constructors; the check includes the operating system saving AVX state.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return 4;
#endif
  return 2;
}

// Read by every pass, possibly on several threads; set by tests and the bench.
std::atomic<int>& chosenLanes() {
  static std::atomic<int> lanes{widestPipePassLanes()};
  return lanes;
}
}  // namespace

int widestPipePassLanes() {
  static const int widest = detectWidestLanes();
  return widest;
}

int pipePassLanes() {
  return chosenLanes().load(std::memory_order_relaxed);
}

void setPipePassWidth(int lanes) {
  if (lanes != 2 && lanes != 4)
    throw std::invalid_argument("the pipe pass runs 2 or 4 lanes, not " + std::to_string(lanes));
  chosenLanes().store(std::min(lanes, widestPipePassLanes()), std::memory_order_relaxed);
}

}  // namespace pemvo
