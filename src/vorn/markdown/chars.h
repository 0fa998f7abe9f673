// Character helpers shared by the Markdown parser and the event preparation:
// ASCII and Unicode character classes and a lenient UTF-8 decoder.
//
// The decoder is lenient on purpose: Markdown text is scanned byte-accurately,
// so a byte that does not start a complete sequence decodes as itself, one
// byte long, and no replacement character is ever produced.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorn::markdown::detail {

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(unsigned char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// s.substr(pos, n) without the check that throws (it is made where views of
// a block's text and of the source are cut many times a line): a `pos` past
// the end gives the empty view there.
inline std::string_view cut(std::string_view s, std::size_t pos, std::size_t n = std::string_view::npos) {
  if (pos > s.size()) pos = s.size();
  return std::string_view(s.data() + pos, n < s.size() - pos ? n : s.size() - pos);
}

// `s` without ASCII white space (space, \t, \n, \r, \f, \v) at either end.
inline std::string_view trim_ws(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = s.size();
  while (a < b && ws(s[a])) ++a;
  while (b > a && ws(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// CommonMark's Unicode whitespace: tab, line feed, form feed, carriage return,
// space, and the space separators (Zs).
bool is_unicode_whitespace(char32_t c);
// CommonMark's Unicode punctuation: ASCII punctuation and the general categories
// P and S.
bool is_unicode_punct(char32_t c);

// ASCII punctuation: ! " # $ % & ' ( ) * + , - . / : ; < = > ? @ [ \ ] ^ _ ` { | } ~
inline bool is_ascii_punct(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Decodes the code point starting at s[i] (i < s.size()); `len` receives its
// byte length. Invalid bytes decode as themselves, one byte long.
inline char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      len = 1;
      return b;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  len = n;
  return cp;
}

// The code point that ends just before s[i] (0 < i <= s.size()), found by
// stepping back over at most three continuation bytes.
inline char32_t decode_before(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j > 0 && i - j < 4) {
    --j;
    if ((static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) break;
  }
  std::size_t len = 0;
  return decode_at(s, j, len);
}

}  // namespace vorn::markdown::detail
