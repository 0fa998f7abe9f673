/*
 * Tells the kernel how to back a large block and reports whether this process runs under memory
 * limits. Both advice functions go through advise_whole_pages, which does the rounding; off Linux
 * they do nothing.
 */
#include "vorn/prefault.h"

#include <cstdint>
#include <initializer_list>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#include <sys/resource.h>

namespace vorn {

namespace {

#if defined(__linux__)
// Gives `advice` for the whole pages of `page` bytes within the block.
void advise_whole_pages(void* block, std::size_t bytes, std::uintptr_t page, int advice) {
  // The start rounds up and the end down, so pages shared with neighbouring memory are left out;
  // `page` must be a power of two. With 4096, a block at 5000 of 10000 bytes gives 8192 to 12288.
  const auto first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, advice);
}
#endif

}  // namespace

void prefault(void* block, std::size_t bytes, std::size_t from) {
#if defined(__linux__)
  constexpr int POPULATE_WRITE = 23;  // MADV_POPULATE_WRITE, newer than some headers
  if (bytes < from || bytes == 0) return;
  advise_whole_pages(block, bytes, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
  (void)from;
#endif
}

void advise_large_pages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < LARGE_PAGE) return;
  advise_whole_pages(block, bytes, LARGE_PAGE, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

bool memory_bounded() {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit {};
    // A limit that cannot be read counts as a bound.
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

}  // namespace vorn
