#include "vorn/utf8.h"

#include <cstdint>

#if defined(VORN_UTF8_WIDE_STEPS)
#include <immintrin.h>

#include "vorn/cpu_features.h"
#endif

namespace vorn::utf8::detail {

#if defined(VORN_UTF8_WIDE_STEPS)

namespace {

// The bytes of the 32 at `p` that a terminal could obey or that are not
// ASCII (all bits set in each): the test of terminal_unsafe_bytes.
__attribute__((target("avx2"))) inline __m256i unsafe_bytes(const unsigned char* p) noexcept {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i outside = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x21), _mm256_add_epi8(v, _mm256_set1_epi8(1)));
  const __m256i kept =
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')));
  return _mm256_andnot_si256(kept, outside);
}

// Safe ASCII is passed over 64 bytes a step, 128 while it lasts. In a step
// with anything else in it, the bytes before the first such one are safe
// ASCII: that one ends the safe part, or is a character of several bytes
// that is passed over before the steps go on.
__attribute__((target("avx2"))) std::size_t safe_prefix_avx2(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (true) {
    while (n - i >= 128 &&
           _mm256_movemask_epi8(_mm256_or_si256(
               _mm256_or_si256(unsafe_bytes(bytes + i), unsafe_bytes(bytes + i + 32)),
               _mm256_or_si256(unsafe_bytes(bytes + i + 64), unsafe_bytes(bytes + i + 96)))) == 0)
      i += 128;
    if (n - i < 64) return i + terminal_safe_prefix_narrow(text.substr(i));
    const std::uint64_t low = static_cast<std::uint32_t>(_mm256_movemask_epi8(unsafe_bytes(bytes + i)));
    const std::uint64_t high = static_cast<std::uint32_t>(_mm256_movemask_epi8(unsafe_bytes(bytes + i + 32)));
    const std::uint64_t flagged = low | (high << 32);
    if (flagged == 0) {
      i += 64;
      continue;
    }
    i += static_cast<std::size_t>(__builtin_ctzll(flagged));
    if (bytes[i] < 0x80) return i;
    char32_t c = 0;
    const std::size_t len = scan(text, i, c);
    if (len == 0 || terminal_obeys(c)) return i;
    i += len;
  }
}

}  // namespace

std::size_t terminal_safe_prefix_long(std::string_view text) noexcept {
  return vorn::cpu_has_avx2() ? safe_prefix_avx2(text) : terminal_safe_prefix_narrow(text);
}

#endif

}  // namespace vorn::utf8::detail
