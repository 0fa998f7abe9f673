#include "vorn_ext/sanitize.h"

#include "vorn/utf8.h"

namespace vorn_ext::sanitize {

namespace {

// Whether the character at text[i] (of byte length n, code point c) must go.
bool unsafe(char32_t c, std::size_t n) {
  if (n == 0) return true;  // malformed byte
  if (c < 0x20) return c != '\t' && c != '\n';
  return c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

}  // namespace

std::string sanitize_terminal_controls(std::string_view text) {
  std::size_t i = 0;
  char32_t c = 0;
  // Fast path: nothing to replace.
  for (; i < text.size();) {
    const std::size_t n = vorn::utf8::scan(text, i, c);
    if (unsafe(c, n)) break;
    i += n;
  }
  if (i == text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  out.reserve(text.size() + 16);
  while (i < text.size()) {
    const std::size_t n = vorn::utf8::scan(text, i, c);
    if (!unsafe(c, n)) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    if (n == 0) {
      vorn::utf8::append(out, vorn::utf8::REPLACEMENT);
      i += 1;
    } else {
      vorn::utf8::append(out, c < 0x20 ? 0x2400 + c : c == 0x7F ? 0x2421 : vorn::utf8::REPLACEMENT);
      i += n;
    }
  }
  return out;
}

}  // namespace vorn_ext::sanitize
