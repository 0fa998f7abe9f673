// vorn_ext::cli_doc: the character walk of the text routines.
#pragma once

#include <cstddef>
#include <string_view>

#include "vorn/utf8.h"

namespace vorn_ext::cli_doc::detail {

// The stand-in of a malformed byte in the walk: U+DC00 plus the byte, a lone
// surrogate that well-formed text never holds.
constexpr bool is_malformed(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Calls `f(c, bytes)` for each character of `text` with the bytes that spell
// it; a malformed byte comes alone, as its stand-in.
template <typename F>
void each_char(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    std::size_t n = vorn::utf8::scan(text, i, c);
    if (n == 0) {
      c = 0xDC00 + static_cast<unsigned char>(text[i]);
      n = 1;
    }
    f(c, text.substr(i, n));
    i += n;
  }
}

}  // namespace vorn_ext::cli_doc::detail
