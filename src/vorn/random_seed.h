#pragma once

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vorn {

// 64 bits from the system's random source, for the keys that keep chosen
// inputs from piling their items into one run of a hash table's slots. It
// never fails: without that source, a mix of the clock, the process number
// and an address (not secret, but not known before the process starts).
// One system call: std::random_device asks the processor first whether it
// has random instructions of its own (a CPUID, dear on a virtual machine).
// (Defined here, without a source file of its own: the library's unity
// batches keep their sources, and so the code the compiler makes of them.)
inline std::uint64_t random_seed() noexcept {
  std::uint64_t seed = 0;
  auto* at = reinterpret_cast<unsigned char*>(&seed);
  std::size_t got = 0;
  while (got < sizeof seed) {
    const ssize_t n = ::getrandom(at + got, sizeof seed - got, GRND_NONBLOCK);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (got == sizeof seed) return seed;
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::uint64_t x = now ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ reinterpret_cast<std::uintptr_t>(&seed);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

}  // namespace vorn
