#include "vorn/prefault.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vorn {

void prefault(void* block, std::size_t bytes, std::size_t from) {
#if defined(__linux__)
  constexpr int POPULATE_WRITE = 23;  // MADV_POPULATE_WRITE, newer than some headers
  if (bytes < from || bytes == 0) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
  (void)from;
#endif
}

}  // namespace vorn
