#pragma once

#include <cstdint>

namespace vorn {

// 64 bits from the system's random source, for the keys that keep chosen
// inputs from piling their items into one run of a hash table's slots. It
// never fails: without that source, a mix of the clock, the process number
// and an address (not secret, but not known before the process starts).
std::uint64_t random_seed() noexcept;

}  // namespace vorn
