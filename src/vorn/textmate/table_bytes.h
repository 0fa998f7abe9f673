// vorn::textmate::table_bytes: the fields of the tables the build makes of
// the embedded grammars' patterns (lead_table.h; form_table and pcre_table in
// bundle.h), little-endian words, and the search of their entries, which
// each open with the 64-bit hash they are sorted by.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vorn::textmate::table_bytes {

inline void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void put_u64(std::string& out, std::uint64_t v) {
  put_u32(out, static_cast<std::uint32_t>(v));
  put_u32(out, static_cast<std::uint32_t>(v >> 32));
}

// Little-endian words, read in one load.
inline std::uint32_t get_u32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline std::uint64_t get_u64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The first of `count` entries of `entry_bytes` bytes each at `entries`
// whose hash is not below `h` (`count` when none is): the range halved by a
// choice rather than a jump at each step (which way it goes cannot be
// foreseen). Texts of one hash lie side by side from there.
inline std::size_t first_of_hash(const char* entries, std::size_t count, std::size_t entry_bytes, std::uint64_t h) {
  std::size_t lo = 0;
  for (std::size_t n = count; n > 1;) {
    const std::size_t half = n / 2;
    lo = get_u64(entries + (lo + half) * entry_bytes) < h ? lo + half : lo;
    n -= half;
  }
  if (count > 0 && get_u64(entries + lo * entry_bytes) < h) ++lo;
  return lo;
}

}  // namespace vorn::textmate::table_bytes
