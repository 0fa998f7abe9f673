#include "vorn_ext/sanitize.h"

#include <vector>

#include "vorn/utf8.h"

namespace vorn_ext::sanitize {

namespace {

// Whether the character at text[i] (of byte length n, code point c) must go:
// a malformed byte, or one a terminal could obey.
bool unsafe(char32_t c, std::size_t n) { return n == 0 || vorn::utf8::terminal_obeys(c); }

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> cps;
  cps.reserve(text.size());
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    cps.push_back(c);
  }
  return cps;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

constexpr char32_t SYMBOL_FOR_ESCAPE = 0x241B;

}  // namespace

std::string sanitize_terminal_controls(std::string_view text) {
  std::size_t i = vorn::utf8::terminal_safe_prefix(text);
  char32_t c = 0;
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

std::string sanitize_ansi_for_decoder(std::string_view text) {
  const std::vector<char32_t> cp = code_points(text);
  const std::size_t n = cp.size();
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = cp[i];
    if (c == '\t' || c == '\n' || c == '\r') {
      vorn::utf8::append(out, c);
      ++i;
      continue;
    }
    if (c != 0x1B) {
      if (is_control(c)) {
        std::string one;
        vorn::utf8::append(one, c);
        out += sanitize_terminal_controls(one);
      } else {
        vorn::utf8::append(out, c);
      }
      ++i;
      continue;
    }
    if (i + 1 == n) {  // a final ESC
      vorn::utf8::append(out, SYMBOL_FOR_ESCAPE);
      break;
    }
    const char32_t next = cp[i + 1];
    if (next == '(') {  // a character-set selection: both dropped
      i += 2;
    } else if (next == '[') {  // CSI: parameters, intermediates, a final byte
      std::size_t j = i + 2;
      while (j < n && cp[j] >= 0x30 && cp[j] <= 0x3F) ++j;
      while (j < n && cp[j] >= 0x20 && cp[j] <= 0x2F) ++j;
      if (j < n && cp[j] >= 0x40 && cp[j] <= 0x7E) {
        for (std::size_t k = i; k <= j; ++k) vorn::utf8::append(out, cp[k]);
        i = j + 1;
      } else {
        vorn::utf8::append(out, SYMBOL_FOR_ESCAPE);
        ++i;
      }
    } else if (next == ']') {  // OSC: dropped up to BEL or ESC \; unterminated, only ESC ] go
      std::size_t end = 0;
      for (std::size_t j = i + 2; j < n && cp[j] != '\n'; ++j) {
        if (cp[j] == 0x07) {
          end = j + 1;
          break;
        }
        if (cp[j] == 0x1B && j + 1 < n && cp[j + 1] == '\\') {
          end = j + 2;
          break;
        }
      }
      i = end ? end : i + 2;
    } else if ((next >= 0x40 && next <= 0x5A) || next == '\\' || next == '^' || next == '_') {
      i += 2;  // other two-character escapes: both dropped
    } else {
      vorn::utf8::append(out, SYMBOL_FOR_ESCAPE);
      ++i;
    }
  }
  return out;
}

}  // namespace vorn_ext::sanitize
