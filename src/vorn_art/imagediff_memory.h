// vorn_art::large_pages: big buffers of the image paths (decoded pictures,
// the diff's per-pixel planes) sized with a hint to the kernel that they may
// be backed by large pages, so that first touching them costs a few hundred
// page faults instead of tens of thousands. The hint changes no value: the
// buffers are zeroed as std::vector zeroes them.
#pragma once

#include <cstddef>
#include <vector>

#include "vorn/prefault.h"

namespace vorn_art::large_pages {

// `v` (empty) resized to `n` zeroed values, its memory advised first.
template <class T>
void sized(std::vector<T>& v, std::size_t n) {
  v.clear();
  v.reserve(n);
  vorn::advise_large_pages(v.data(), n * sizeof(T));
  v.resize(n);
}

}  // namespace vorn_art::large_pages
