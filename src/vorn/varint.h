// vorn::varint: numbers in seven-bit groups, the lowest first, each group but
// the last with its high bit set; small numbers take one byte. Used where many
// offsets or lengths are kept compactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::varint {

// Appends `n` to `out`.
inline void put(std::vector<std::uint8_t>& out, std::size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(n));
}

// Reads the number at `at` and moves `at` past it; a number cut off by the
// end of `in` reads as far as it goes.
inline std::size_t take(const std::vector<std::uint8_t>& in, std::size_t& at) {
  std::size_t n = 0;
  for (unsigned shift = 0; at < in.size(); shift += 7) {
    const std::uint8_t b = in[at++];
    n |= static_cast<std::size_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  return n;
}

}  // namespace vorn::varint
