// Large buffers: aligned to the large page size and marked for large pages, so filling one
// takes a page fault per 2 MiB instead of one per 4 KiB.
#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace dovrel::platform {

void FreeBuffer::operator()(char* p) const {
  std::free(p);
}

Buffer allocate_buffer(std::size_t bytes, bool huge) {
  constexpr std::size_t kLargePage = std::size_t(2) << 20;
  void* p = nullptr;
  if (huge && bytes > kLargePage / 2) {
    std::size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    p = std::aligned_alloc(kLargePage, rounded);
    if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
  } else {
    p = std::malloc(bytes ? bytes : 1);
  }
  if (!p) throw std::bad_alloc();
  return Buffer(static_cast<char*>(p));
}

}  // namespace dovrel::platform
