#include "vorn_ext/sanitize.h"

#include <vector>

#include <fmt/format.h>

#include "vorn/utf8.h"

namespace vorn_ext::sanitize {

namespace {

void put_control(std::string& out, char32_t c) {
  if (c == 0x1B) {
    vorn::utf8::append(out, 0x241B);
  } else if (c == 0x7F) {
    vorn::utf8::append(out, 0x2421);
  } else if (c < 0x20) {
    vorn::utf8::append(out, 0x2400 + c);
  } else {
    out += fmt::format("\\u{{{:04X}}}", static_cast<unsigned>(c));
  }
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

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

}  // namespace

std::string sanitize_terminal_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (c != '\t' && c != '\n' && is_control(c)) put_control(out, c);
    else vorn::utf8::append(out, c);
    i += n;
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
    if (c == 0x1B) {
      if (i + 1 == n) {
        vorn::utf8::append(out, 0x241B);
        break;
      }
      const char32_t next = cp[i + 1];
      if (next == '(') {
        i += 2;
        continue;
      }
      if (next == '[') {
        std::size_t j = i + 2;
        while (j < n && cp[j] >= 0x30 && cp[j] <= 0x3F) ++j;
        while (j < n && cp[j] >= 0x20 && cp[j] <= 0x2F) ++j;
        if (j < n && cp[j] >= 0x40 && cp[j] <= 0x7E) {
          for (std::size_t k = i; k <= j; ++k) vorn::utf8::append(out, cp[k]);
          i = j + 1;
        } else {
          vorn::utf8::append(out, 0x241B);
          ++i;
        }
        continue;
      }
      if (next == ']') {
        std::size_t j = i + 2;
        std::size_t end = 0;  // one past the terminator; 0 for none
        for (; j < n; ++j) {
          if (cp[j] == 0x07) {
            end = j + 1;
            break;
          }
          if (cp[j] == 0x1B && j + 1 < n && cp[j + 1] == '\\') {
            end = j + 2;
            break;
          }
          if (cp[j] == '\n') break;
        }
        i = end ? end : i + 2;
        continue;
      }
      if ((next >= 0x40 && next <= 0x5A) || next == '\\' || next == '^' || next == '_') {
        i += 2;
        continue;
      }
      vorn::utf8::append(out, 0x241B);
      ++i;
      continue;
    }
    if (is_control(c)) {
      put_control(out, c);
    } else {
      vorn::utf8::append(out, c);
    }
    ++i;
  }
  return out;
}

}  // namespace vorn_ext::sanitize
