// vorn_art::large_pages: big buffers of the image paths (decoded pictures,
// the diff's per-pixel planes) sized with a hint to the kernel that they may
// be backed by large pages, so that first touching them costs a few hundred
// page faults instead of tens of thousands. The hint changes no value: the
// buffers are zeroed as std::vector zeroes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vorn_art::large_pages {

// Buffers below this size are left to the usual pages.
inline constexpr std::size_t LARGE_BUFFER = std::size_t{2} << 20;

// Asks that the whole large pages within [data, data + bytes) be backed by
// large pages where the system allows it; a refusal is no error.
inline void advise(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < LARGE_BUFFER) return;
  constexpr std::uintptr_t PAGE = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + PAGE - 1) & ~(PAGE - 1), last = (start + bytes) & ~(PAGE - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// `v` (empty) resized to `n` zeroed values, its memory advised first.
template <class T>
void sized(std::vector<T>& v, std::size_t n) {
  v.clear();
  v.reserve(n);
  advise(v.data(), n * sizeof(T));
  v.resize(n);
}

}  // namespace vorn_art::large_pages
