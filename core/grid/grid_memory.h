#pragma once

#include <cstddef>
#include <memory_resource>
#include <optional>
#include <vector>

namespace pemvo {

// Large blocks from the heap. Blocks of 2 MiB and more are offered to the
// kernel for huge pages, so that the address translation of a big grid
// stays in the TLB, and are kept when given back: the grid of the next run
// asks for the same sizes again, and fresh pages would cost the kernel a
// clearing pass over every byte before the grid writes them.
class GridBlocks final : public std::pmr::memory_resource {
 public:
  GridBlocks() = default;
  GridBlocks(const GridBlocks&) = delete;
  GridBlocks& operator=(const GridBlocks&) = delete;
  ~GridBlocks() override { releaseSpare(); }

  // Frees the blocks kept back that nobody took again.
  void releaseSpare();

 private:
  struct Block {
    void* address;
    std::size_t bytes;
  };

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::vector<Block> spare_;
};

// Memory for the point arrays of all pipes. Arrays are handed out back to
// back in the order the pipes are built, which is the order the step visits
// them, so the pipe pass walks memory front to back and the hardware
// prefetchers can follow it from one pipe into the next.
struct GridMemory {
  GridBlocks blocks;
  std::optional<std::pmr::monotonic_buffer_resource> arrays;  // the current grid's

  // Starts the arrays of a new grid; those of the last one must be gone.
  std::pmr::memory_resource* renew() {
    arrays.reset();
    return &arrays.emplace(std::size_t{1} << 20, &blocks);
  }
};

}  // namespace pemvo
