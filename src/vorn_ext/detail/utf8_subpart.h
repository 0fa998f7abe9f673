#pragma once
// The maximal subpart of an ill-formed UTF-8 sequence (the longest prefix of a
// well-formed sequence, or one byte that cannot start one), as the Unicode
// standard counts them for substitution.

#include <cstddef>
#include <string_view>

namespace vorn_ext::detail {

// The byte length (at least 1) of the ill-formed sequence at bytes[i].
inline std::size_t maximal_subpart(std::string_view bytes, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(bytes[i]);
  unsigned char lo = 0x80, hi = 0xBF;
  std::size_t need = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need && i + len < bytes.size(); ++k) {
    const auto b = static_cast<unsigned char>(bytes[i + len]);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
    ++len;
  }
  return len;
}

}  // namespace vorn_ext::detail
