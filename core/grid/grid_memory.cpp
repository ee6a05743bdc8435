#include "grid_memory.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pemvo {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool isHugeBlock(std::size_t bytes) {
  return bytes >= kHugePage;
}
}  // namespace

void* HugePageBlocks::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (!isHugeBlock(bytes)) return ::operator new (bytes, std::align_val_t{alignment});
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  // Only advice: without transparent huge pages the block works as it is.
  madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return block;
}

void HugePageBlocks::do_deallocate(void* block, std::size_t bytes, std::size_t alignment) {
  if (!isHugeBlock(bytes)) return ::operator delete (block, bytes, std::align_val_t{alignment});
  std::free(block);
}

}  // namespace pemvo
