#pragma once

#include <cstddef>
#include <memory_resource>

namespace pemvo {

// Large blocks from the heap; blocks of 2 MiB and more are offered to the
// kernel for huge pages, so that the address translation of a big grid
// stays in the TLB.
class HugePageBlocks final : public std::pmr::memory_resource {
 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

// Memory for the point arrays of all pipes of one run. Arrays are handed out
// back to back in the order the pipes are built, which is the order the step
// visits them, so the pipe pass walks memory front to back and the hardware
// prefetchers can follow it from one pipe into the next. Freed all at once.
struct GridMemory {
  HugePageBlocks blocks;
  std::pmr::monotonic_buffer_resource arrays{std::size_t{1} << 20, &blocks};
};

}  // namespace pemvo
