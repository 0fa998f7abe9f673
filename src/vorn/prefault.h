// vorn::prefault: memory put under a large block at once.
#pragma once

#include <cstddef>

namespace vorn {

// Has the system put memory under the whole pages of a block of `bytes` that
// is about to be written all over (where it can: Linux 5.14 on), at once
// rather than a page at a time as each is first written; nothing for a block
// under `from` bytes, where a few faults cost less than the call.
void prefault(void* block, std::size_t bytes, std::size_t from);

}  // namespace vorn
