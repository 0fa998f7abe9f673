// vorn_ext::data::text_scan: character classes and scanning helpers shared by
// the data readers (internal to vorn_ext::data).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ext/data/format.h"

namespace vorn_ext::data::text_scan {

// Byte offset of the first malformed UTF-8 sequence, or npos.
std::size_t first_invalid_utf8(std::string_view text);

// The DataError "invalid UTF-8" at the first malformed byte, when there is one.
std::optional<DataError> check_utf8(Format format, std::string_view text);

// Unicode White_Space.
bool is_white_space(char32_t c);
// Unicode Alphabetic.
bool is_alphabetic(char32_t c);
// Alphabetic or a numeric character (general categories Nd, Nl, No).
bool is_alphanumeric(char32_t c);

// The text without leading / trailing / both White_Space characters.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// The UTF-8 byte-order mark.
inline constexpr std::string_view BOM = "\xEF\xBB\xBF";

// `text` without one leading byte-order mark.
inline std::string_view skip_bom(std::string_view text) {
  if (text.starts_with(BOM)) text.remove_prefix(3);
  return text;
}

// Knuth-Morris-Pratt over `hay` (a string view or a vector of characters or
// keys): hands the position of each occurrence of a non-empty `needle` to
// `found`, leftmost first and none overlapping the one before (the search
// starts afresh after each), while it returns true. Linear in both.
template <typename Seq, typename Found>
void kmp_each(const Seq& hay, const Seq& needle, Found&& found) {
  std::vector<std::size_t> fail(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
  for (std::size_t i = 0, k = 0; i < hay.size(); ++i) {
    while (k > 0 && hay[i] != needle[k]) k = fail[k - 1];
    if (hay[i] == needle[k]) ++k;
    if (k == needle.size()) {
      if (!found(i + 1 - needle.size())) return;
      k = 0;
    }
  }
}

}  // namespace vorn_ext::data::text_scan
