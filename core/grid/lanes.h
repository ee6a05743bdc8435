#pragma once

#include <cstdint>

namespace pemvo {

// kLanes grid points side by side in one SIMD register (GCC vector
// extensions): two fill the SSE2 register of every x86-64 processor, four
// an AVX one. Values are heads or velocities, Bits the same lanes as raw
// bits, Mask what a comparison of Values gives, Steps a step number a lane.
template <int kLanes>
struct Lanes;
template <>
struct Lanes<2> {
  using Values = double __attribute__((vector_size(16)));
  using Bits = std::uint64_t __attribute__((vector_size(16)));
  using Mask = std::int64_t __attribute__((vector_size(16)));
  using Steps = std::int32_t __attribute__((vector_size(8)));
};
template <>
struct Lanes<4> {
  using Values = double __attribute__((vector_size(32)));
  using Bits = std::uint64_t __attribute__((vector_size(32)));
  using Mask = std::int64_t __attribute__((vector_size(32)));
  using Steps = std::int32_t __attribute__((vector_size(16)));
};

}  // namespace pemvo
