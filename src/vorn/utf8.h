// vorn::utf8: decoding and encoding single UTF-8 characters, character
// boundaries and counts, and Unicode white space.
//
// Small inline helpers shared by the text paths (cell widths, wrapping, JSON,
// format specs, labels). Well-formed means the shortest encoding of a Unicode scalar
// value: lead bytes C2-F4, the right number of continuation bytes, no overlong
// form, no surrogate (U+D800-U+DFFF) and nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Byte length (1-4) of the well-formed character at text[i], its code point
// stored in `out`; 0 when the bytes there are malformed or the sequence is cut
// short by the end of `text` (`out` is then left as it was). Requires
// i < text.size(). Always inlined, like decode: both sit in per-character loops
// such as cell_len.
[[gnu::always_inline]] inline std::size_t scan(std::string_view text, std::size_t i,
                                               char32_t& out) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
  const std::size_t left = text.size() - i;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  auto cont = [&](std::size_t k) { return k < left && (p[k] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (cont(1)) {
      out = (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
      return 2;
    }
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      const char32_t c =
          (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
        out = c;
        return 3;
      }
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      const char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                         (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      if (c >= 0x10000 && c <= 0x10FFFF) {
        out = c;
        return 4;
      }
    }
  }
  return 0;
}

// Decodes the character at text[i] into `out` and returns its byte length. A
// malformed byte is one character U+FFFD of length 1, so stepping by the result
// always advances and picks up again at the next byte. Requires i < text.size().
[[gnu::always_inline]] inline std::size_t decode(std::string_view text, std::size_t i,
                                                 char32_t& out) noexcept {
  if (const std::size_t n = scan(text, i, out)) return n;
  out = REPLACEMENT;
  return 1;
}

// True when all of `text` is well-formed UTF-8.
inline bool is_valid(std::string_view text) noexcept {
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
#if defined(__SSE2__)
    // Thirty-two or sixteen ASCII bytes at a time where they come.
    if (text.size() - i >= 32 &&
        _mm_movemask_epi8(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 16)))) ==
            0) {
      i += 32;
      continue;
    }
    if (text.size() - i >= 16 &&
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i))) == 0) {
      i += 16;
      continue;
    }
#endif
    // Eight ASCII bytes at a time where they come.
    if (text.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t n = scan(text, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Whether `word` reads `lower` with ASCII letters in any case; `lower` is in
// lower case.
inline bool equals_ascii_lower(std::string_view word, std::string_view lower) noexcept {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Whether the eight bytes at `p` are all printable ASCII (0x20-0x7E).
inline bool printable_ascii_word(const unsigned char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  // With no high bit set, b + 0x60 has its high bit exactly when b >= 0x20,
  // and b + 0x01 exactly when b == 0x7F.
  const std::uint64_t printable = (word + 0x6060606060606060ULL) & ~(word + 0x0101010101010101ULL);
  return ((word | ~printable) & 0x8080808080808080ULL) == 0;
}

// The same test letting tab and line feed pass too: eight bytes of plain text
// none of which a terminal could obey.
inline bool terminal_safe_ascii_word(const unsigned char* p) noexcept {
  constexpr std::uint64_t high = 0x8080808080808080ULL;
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if (word & high) return false;
  // Each byte below 0x80: b + 0x7F has its high bit exactly when b != 0.
  const std::uint64_t printable = (word + 0x6060606060606060ULL) & ~(word + 0x0101010101010101ULL);
  const std::uint64_t tab = ~((word ^ 0x0909090909090909ULL) + 0x7F7F7F7F7F7F7F7FULL);
  const std::uint64_t line_feed = ~((word ^ 0x0A0A0A0A0A0A0A0AULL) + 0x7F7F7F7F7F7F7F7FULL);
  return ((printable | tab | line_feed) & high) == high;
}

// True when every byte is printable ASCII (0x20-0x7E): one cell per byte, and
// no line break, tab, control code or white space other than the space. Looked
// at eight bytes at a time.
inline bool printable_ascii(std::string_view s) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (!printable_ascii_word(bytes + i)) return false;
  }
  for (; i < n; ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
  }
  return true;
}

#if defined(__SSE2__)
// The bytes of the sixteen at `p` that fail terminal_safe_ascii_word's test
// (all bits set in each).
inline __m128i terminal_unsafe_bytes(const unsigned char* p) noexcept {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // One more than each byte, as a signed value: printable ASCII becomes
  // 0x21-0x7F, controls 0x01-0x20, and DEL and the bytes with the high bit
  // set wrap below zero (0xFF to zero), so one comparison finds them all.
  const __m128i outside = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x21));
  return _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                          outside);
}
#endif

// Whether a terminal could obey the character: a C0 control other than tab
// and line feed, DEL or a C1 control (U+0080-U+009F).
constexpr bool terminal_obeys(char32_t c) noexcept {
  return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORN_UTF8_WIDE_STEPS 1
#endif

namespace detail {

// terminal_safe_prefix as below, with the vector steps every SSE2 processor
// has.
inline std::size_t terminal_safe_prefix_narrow(std::string_view text) noexcept;

#if defined(VORN_UTF8_WIDE_STEPS)
// terminal_safe_prefix of a long text: with AVX2, when the processor has it,
// safe ASCII is passed over 64 bytes a step (utf8.cpp).
std::size_t terminal_safe_prefix_long(std::string_view text) noexcept;
#endif

}  // namespace detail

// The length of the leading part of `text` that is well-formed UTF-8 without
// a character a terminal could obey. Printable ASCII, tabs and line feeds are
// passed over up to 32 bytes at a time (64 in long texts).
inline std::size_t terminal_safe_prefix(std::string_view text) noexcept {
#if defined(VORN_UTF8_WIDE_STEPS)
  if (text.size() >= 4096) return detail::terminal_safe_prefix_long(text);
#endif
  return detail::terminal_safe_prefix_narrow(text);
}

inline std::size_t detail::terminal_safe_prefix_narrow(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    bool flagged = false;  // bytes[i] is known not to be safe ASCII
#if defined(__SSE2__)
    // Long safe stretches 64 bytes a step.
    while (n - i >= 64 &&
           _mm_movemask_epi8(_mm_or_si128(
               _mm_or_si128(terminal_unsafe_bytes(bytes + i), terminal_unsafe_bytes(bytes + i + 16)),
               _mm_or_si128(terminal_unsafe_bytes(bytes + i + 32), terminal_unsafe_bytes(bytes + i + 48)))) == 0)
      i += 64;
    if (n - i >= 32 &&
        _mm_movemask_epi8(_mm_or_si128(terminal_unsafe_bytes(bytes + i), terminal_unsafe_bytes(bytes + i + 16))) ==
            0) {
      i += 32;
      continue;
    }
    if (n - i >= 16) {
      const auto unsafe = static_cast<unsigned>(_mm_movemask_epi8(terminal_unsafe_bytes(bytes + i)));
      if (unsafe == 0) {
        i += 16;
        continue;
      }
      // The bytes before the first flagged one are safe ASCII: on to it.
      i += static_cast<std::size_t>(__builtin_ctz(unsafe));
      flagged = true;
    } else if (n >= 16 && _mm_movemask_epi8(terminal_unsafe_bytes(bytes + n - 16)) == 0) {
      // The last sixteen bytes, this short rest among them, are safe ASCII.
      return n;
    }
#endif
    if (!flagged && n - i >= 8 && terminal_safe_ascii_word(bytes + i)) {
      i += 8;
      continue;
    }
    if (bytes[i] < 0x80) {
      if (terminal_obeys(bytes[i])) return i;
      ++i;
      continue;
    }
    char32_t c = 0;
    const std::size_t len = scan(text, i, c);
    if (len == 0 || terminal_obeys(c)) return i;
    i += len;
  }
  return n;
}

namespace detail {

inline void put(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace detail

// Appends `cp` encoded as UTF-8. A surrogate or a value above U+10FFFF, which
// UTF-8 cannot carry, is written as U+FFFD.
inline void append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT;
  detail::put(out, cp);
}

// Like append, but a surrogate code point is written in the generalised
// three-byte form (ED A0 80 to ED BF BF), as a text that keeps lone surrogates
// from \u escapes needs. Values above U+10FFFF are still written as U+FFFD.
inline void append_generalized(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF) cp = REPLACEMENT;
  detail::put(out, cp);
}

// The start of the character that contains byte offset `offset` (clamped to the
// length of `text`); the length itself is a boundary. A malformed byte is a
// character of its own, as in decode.
inline std::size_t floor_boundary(std::string_view text, std::size_t offset) noexcept {
  if (offset >= text.size()) return text.size();
  // A lead byte up to three places back whose character reaches past `offset`
  // contains it; lead bytes always start a character.
  for (std::size_t back = 1; back <= 3 && back <= offset; ++back) {
    const std::size_t start = offset - back;
    const unsigned char b = static_cast<unsigned char>(text[start]);
    if ((b & 0xC0) == 0x80) continue;
    char32_t c;
    return decode(text, start, c) > back ? start : offset;
  }
  return offset;
}

// The end of the character that contains byte offset `offset`, or `offset` when
// it already is a boundary (clamped to the length of `text`).
inline std::size_t ceil_boundary(std::string_view text, std::size_t offset) noexcept {
  if (offset >= text.size()) return text.size();
  const std::size_t start = floor_boundary(text, offset);
  if (start == offset) return offset;
  char32_t c;
  return start + decode(text, start, c);
}

// Number of characters of `text`, a malformed byte counting as one.
inline std::size_t char_count(std::string_view text) noexcept {
  std::size_t n = 0;
  char32_t c;
  for (std::size_t i = 0; i < text.size(); i += decode(text, i, c)) ++n;
  return n;
}

// Unicode White_Space: U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
inline bool is_unicode_space(char32_t c) noexcept {
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `text` without Unicode White_Space at either end.
inline std::string_view trim_unicode_space(std::string_view text) noexcept {
  std::size_t start = 0;
  char32_t c = 0;
  while (start < text.size()) {
    const std::size_t n = decode(text, start, c);
    if (!is_unicode_space(c)) break;
    start += n;
  }
  std::size_t end = text.size();
  while (end > start) {
    const std::size_t begin = floor_boundary(text, end - 1);
    decode(text, begin, c);
    if (!is_unicode_space(c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

}  // namespace vorn::utf8
