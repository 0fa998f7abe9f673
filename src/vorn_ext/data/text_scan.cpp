/*
 * Finds malformed UTF-8, sorts characters into classes and trims white space. The class tests
 * answer ASCII by range comparison and turn to ICU from 0x80 up. The trims decode whole
 * characters, from the front or backwards from the end, and return a view into the caller's text.
 * check_utf8 turns the byte offset from first_invalid_utf8 into a line and column.
 */
#include "vorn_ext/data/text_scan.h"

#include <unicode/uchar.h>

#include "vorn/utf8.h"

namespace vorn_ext::data::text_scan {

std::size_t first_invalid_utf8(std::string_view text) {
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = vorn::utf8::scan(text, i, c);
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

std::optional<DataError> check_utf8(Format format, std::string_view text) {
  const std::size_t bad = first_invalid_utf8(text);
  if (bad == std::string_view::npos) return std::nullopt;
  // The text before `bad` is well formed, so its characters are its bytes
  // that are not continuation bytes.
  const std::size_t nl = text.rfind('\n', bad == 0 ? 0 : bad - 1);
  const std::size_t line_start = nl == std::string_view::npos || bad == 0 ? 0 : nl + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < line_start; ++i) line += text[i] == '\n';
  std::size_t column = 1;
  for (std::size_t i = line_start; i < bad; ++i) column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return DataError(format, "invalid UTF-8", Position{line, column});
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (is_alphabetic(c)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (!is_white_space(c)) break;
    i += n;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t c = 0;
    const std::size_t n = vorn::utf8::scan(text, start, c);
    // Stepping back stops after four bytes, the longest UTF-8 sequence. The scan must then reach
    // exactly `end`: for `é` plus a stray 0x80 it covers two bytes of three, so trimming stops
    // there.
    if (n != end - start) {
      // A malformed tail byte is not white space.
      break;
    }
    if (!is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace vorn_ext::data::text_scan
