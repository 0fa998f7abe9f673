// vorn::prefault: memory put under a large block at once; large pages asked
// for one.
#pragma once

#include <cstddef>

namespace vorn {

// Has the system put memory under the whole pages of a block of `bytes` that
// is about to be written all over (where it can: Linux 5.14 on), at once
// rather than a page at a time as each is first written; nothing for a block
// under `from` bytes, where a few faults cost less than the call.
void prefault(void* block, std::size_t bytes, std::size_t from);

// The size of a large page.
inline constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;

// Asks that the whole large pages of a block be backed by large pages where
// the system allows it (a refusal is no error; no value changes); nothing for
// a block under one large page.
void advise_large_pages(void* block, std::size_t bytes);

// Whether the process's address space or data is bounded (ulimit -v, -d):
// an allocation may then fail while memory is still to be had.
bool memory_bounded();

}  // namespace vorn
