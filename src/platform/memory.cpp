// Memory for reading: large buffers aligned to the large page size and marked for large pages, so
// filling one takes a page fault per 2 MiB instead of one per 4 KiB, and heaps that grow in
// large steps.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "platform/platform.h"

namespace dovrel::platform {

void FreeBuffer::operator()(char* p) const {
  if (mapped)
    ::munmap(p, mapped);
  else
    std::free(p);
}

Buffer allocate_buffer(std::size_t bytes, bool huge) {
  constexpr std::size_t kLargePage = std::size_t(2) << 20;
  if (huge && bytes > kLargePage / 2) {
    // Mapped with one large page to spare and trimmed to the aligned part: an aligned heap
    // block would hold up to twice its size of address space, which a limit on it counts.
    std::size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    void* m = ::mmap(nullptr, rounded + kLargePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    auto base = reinterpret_cast<std::uintptr_t>(m);
    std::uintptr_t aligned = (base + kLargePage - 1) & ~std::uintptr_t(kLargePage - 1);
    if (aligned > base) ::munmap(m, aligned - base);
    std::size_t tail = base + rounded + kLargePage - (aligned + rounded);
    if (tail) ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
    ::madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
    return Buffer(reinterpret_cast<char*>(aligned), FreeBuffer{rounded});
  }
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return Buffer(static_cast<char*>(p));
}

void grow_heaps_in_large_steps() {
  ::mallopt(M_TOP_PAD, 8 << 20);
}

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
// Where the first heap begins; 0 until it is marked.
std::atomic<std::uintptr_t> first_heap_from{0};

// Whether the heaps may take their room well ahead of need: not where the address space or the
// data of the process is limited, nor where the system refuses room it couldn't back at once. A
// heap that grows by a large step fails each time the step can't be had, however small the block.
bool room_ahead_is_free() {
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
  }
  std::FILE* policy = std::fopen("/proc/sys/vm/overcommit_memory", "r");
  if (!policy) return true;
  const int mode = std::fgetc(policy);
  std::fclose(policy);
  return mode != '2';
}

}  // namespace

void keep_the_heap_in_large_pages() {
  constexpr std::size_t kRoom = std::size_t(256) << 20;
  // The first MiB stays in small pages: a command that touches little of its heap would pay more
  // to clear (and perhaps first gather) a large page than for the few small ones. Past it, a
  // large page costs less than the small ones a command then mostly goes on to touch.
  constexpr std::size_t kSmallRoom = std::size_t(1) << 20;
  if (!room_ahead_is_free()) return;
  // Blocks up to the largest a command reads into come from the heaps too, rather than each
  // being mapped apart, and a heap takes all its room at once.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TOP_PAD, int(kRoom));
  // A block larger than the first heap's free top makes it take its room now; the room beyond
  // what is in use is reserved, not used.
  void* probe = std::malloc(::mallinfo2().keepcost + (std::size_t(1) << 20));
  if (!probe) return;
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  first_heap_from = at & ~(kLargePage - 1);
  const std::uintptr_t from = (at + kSmallRoom + kLargePage - 1) & ~(kLargePage - 1);
  std::free(probe);
  const auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  // Advice only: where the system has no large pages it changes nothing.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void keep_this_threads_heap_in_large_pages() {
  // The C library gives a thread a heap of its own: one mapping of 64 MiB, aligned to its size,
  // that it takes its room from. A thread that shares the first heap has nothing to mark.
  constexpr std::uintptr_t kThreadHeap = std::uintptr_t(64) << 20;
  static std::mutex mutex;
  static std::set<std::uintptr_t> marked;
  const std::uintptr_t first = first_heap_from;
  if (first == 0) return;
  void* probe = std::malloc(1);
  if (!probe) return;
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  const std::uintptr_t heap = at & ~(kThreadHeap - 1);
  std::free(probe);
  if (at >= first && at < reinterpret_cast<std::uintptr_t>(::sbrk(0))) return;
  std::lock_guard lock(mutex);
  if (!marked.insert(heap).second) return;
  ::madvise(reinterpret_cast<void*>(heap), kThreadHeap, MADV_HUGEPAGE);
  // The heap's first large page already holds its header in a small page, so it can't become a
  // large one: the rest of it is taken and never touched, and the thread's blocks start on the
  // next. It is held for the life of the process, past the end of static objects, as the heap
  // itself is.
  const std::uintptr_t next = (at + kLargePage) & ~(kLargePage - 1);
  static auto* kept = new std::vector<void*>;
  if (next - at > 256) kept->push_back(std::malloc(next - at - 256));
}

void ReadBuffer::assign(std::string_view bytes) {
  std::memcpy(resize(bytes.size(), 0), bytes.data(), bytes.size());
}

char* ReadBuffer::resize(std::size_t size, std::size_t keep) {
  if (size > capacity_) {
    // Growing by half again at least, so a file that grows while it is read costs few copies.
    std::size_t capacity = std::max(size, capacity_ + capacity_ / 2);
    // A record of many MiB (the file list of a large project) fills its room on large pages,
    // a page fault per 2 MiB rather than per 4 KiB; a small one stays on the heap.
    Buffer grown = allocate_buffer(capacity, true);
    if (keep > 0) std::memcpy(grown.get(), data_.get(), std::min(keep, size_));
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  size_ = size;
  return data_.get();
}

void ReadBuffer::shrink_to(std::size_t max_capacity) {
  if (capacity_ <= max_capacity) return;
  data_.reset();
  capacity_ = 0;
  size_ = 0;
}

}  // namespace dovrel::platform
