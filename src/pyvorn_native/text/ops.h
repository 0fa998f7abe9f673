// Character-offset operations over engine texts.
//
// Python counts characters (code points); the engine keeps byte offsets into
// the UTF-8 plain string. Everything here converts between the two with one
// pass over the string at most, and with no pass at all for all-ASCII text.
// No function here touches the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/style.h"
#include "vorn/text.h"

namespace pyvorn_native::text::ops {

// True when every byte of `s` is ASCII (one byte per character).
bool is_ascii(std::string_view s);
// The number of characters of `s` (bytes that do not continue a character).
std::size_t char_count(std::string_view s);

// The byte offset at which each character of `s` starts, followed by its byte
// length: char_count(s) + 1 ascending entries.
std::vector<std::size_t> boundaries(std::string_view s);

// Converts between character and byte offsets of one string. Built once per
// operation; an ASCII string needs no table.
class CharIndex {
 public:
  explicit CharIndex(std::string_view s);
  std::size_t chars() const { return chars_; }
  bool ascii() const { return table_.empty(); }
  // The byte offset of character min(c, chars()).
  std::size_t to_byte(std::size_t c) const;
  // The number of character starts before byte offset `b`.
  std::size_t to_char(std::size_t b) const;

 private:
  std::size_t chars_ = 0;
  std::vector<std::size_t> table_;  // empty for ASCII
};

// A span in character offsets (start may exceed end: such a span is kept).
struct CharSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  vorn::StyleType style;
};

// Every span of `t`, in list order, in character offsets.
std::vector<CharSpan> char_spans(const vorn::Text& t);

// A new text holding `plain` (control codes removed), the base style and
// layout settings of `like`, and `spans` mapped to byte offsets (clamped to
// the end, empty and reversed spans kept, nothing merged).
vorn::Text rebuild(const vorn::Text& like, std::string_view plain, const std::vector<CharSpan>& spans);

// Replaces the plain string, keeping spans on their character positions:
// when the new string is shorter, spans that start at or past its end are
// dropped and the others end there at the latest.
void set_plain(vorn::Text& t, std::string_view plain);

// Adds a span over characters [start, end) (negative offsets count from the
// end; absent end is the end). Nothing for an empty range or a falsy style.
// `chars` is the character count of the plain string (known to the caller).
void stylize(vorn::Text& t, std::size_t chars, const vorn::StyleType& style, int64_t start,
             std::optional<int64_t> end);

// The byte offsets of characters `start` and `end` of `plain` through the
// calling thread's cache of the last long string it styled.
std::pair<std::size_t, std::size_t> byte_range(std::string_view plain, std::size_t start, std::size_t end);

// Appends ready character spans by the push rule: offsets clamped to the
// text; falsy styles and empty or reversed ranges skipped.
void push_spans(vorn::Text& t, const std::vector<CharSpan>& spans);

// The pieces between 0, the character offsets (clamped to 0 and the length,
// in the given order) and the end. Without offsets, one full copy; otherwise
// every piece has its tab size and no-wrap unset.
std::vector<vorn::Text> divide(const vorn::Text& t, const std::vector<int64_t>& offsets);

// Splits at a non-empty separator: without an occurrence, one full copy;
// otherwise the engine's pieces with tab size and no-wrap unset. The final
// piece is dropped (unless allow_blank) only when it is empty, so no text is
// ever lost.
std::vector<vorn::Text> split(const vorn::Text& t, std::string_view separator, bool include_separator,
                              bool allow_blank);

// Removes the last min(n, length) characters.
void right_crop(vorn::Text& t, std::size_t n);
// Removes every trailing whitespace character (Python's str.isspace set).
void rstrip(vorn::Text& t);
// The number of trailing whitespace characters.
std::size_t trailing_spaces(std::string_view s);

// A one-character text: the character at position `index` (< char count) with
// the spans that contain it, each from 0 to 1.
vorn::Text char_at(const vorn::Text& t, std::size_t index);

}  // namespace pyvorn_native::text::ops
