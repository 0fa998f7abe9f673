/*
 * Turns whole byte strings into well-formed UTF-8 or code points, each malformed byte becoming one
 * U+FFFD either way.
 */
#include "vorn/utf8_text.h"

#include "vorn/utf8.h"

namespace vorn::utf8 {

std::string lossy(std::string_view bytes) {
  if (is_valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    const std::size_t n = scan(bytes, i, c);
    // Only one byte is skipped, so a cut-off E2 82 gives two replacements.
    if (n == 0) {
      append(out, REPLACEMENT);
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::u32string decode_all(std::string_view text) {
  std::u32string out;
  // Every character takes at least one byte, so this never reallocates.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    i += decode(text, i, c);
    out.push_back(c);
  }
  return out;
}

}  // namespace vorn::utf8
