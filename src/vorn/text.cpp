/*
 * Holds styled text as one UTF-8 string plus spans that style byte ranges of it, and turns it into
 * lines or segments for output. Edits that add or pad text shift or leave the spans, while
 * cropping, trimming and replacing go through set_plain, which refits the spans to the new string.
 * Splitting finds byte offsets and hands them to divide, which cuts text and spans together; tab
 * expansion and indentation guides build on those parts. Rendering expands tabs in a copy, runs
 * the filters in force on the thread, then hands the result to the wrap code, which delivers it a
 * line at a time. Offsets are bytes throughout, so they are rounded to character boundaries before
 * they become spans or cuts.
 */
#include "vorn/text.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

#include "vorn/cells.h"
#include "vorn/text_filter.h"
#include "vorn/utf8.h"
#include "vorn/wrap.h"

namespace vorn {

using utf8::ceil_boundary;
using utf8::char_count;
using utf8::decode;
using utf8::floor_boundary;

namespace {

// Three bytes long, but counted as one cell by truncate, which leaves max_width - 1 cells for the
// text before it.
constexpr std::string_view ELLIPSIS = "\u2026";

// Tab and newline are left out of the set because expand_tabs and split work on them.
bool is_control_code(char c) {
  return c == '\x07' || c == '\x08' || c == '\x0b' || c == '\x0c' || c == '\r';
}

// The first control code of `text` (its end when there is none). Every control
// code is below 0x0E, so eight bytes with none below that pass at once.
std::string_view::const_iterator find_control_code(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  for (; end - p >= 8; p += 8) {
    // Copying the eight bytes avoids a misaligned read; p can point at any address.
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    // A byte below 0x0E borrows into its top bit: 0x07 gives 0xF9, while 0x41 gives 0x33. Masking
    // with ~word drops bytes that already had the top bit, so UTF-8 beyond ASCII doesn't stop the
    // fast path. A borrow can flag a neighbour wrongly, but only when a real low byte is present,
    // so zero is conclusive.
    if (((word - 0x0E0E0E0E0E0E0E0EULL) & ~word & 0x8080808080808080ULL) == 0) continue;
    // Tabs and newlines also bring a block here, so this check may find nothing and the scan goes
    // on with the next block.
    for (int k = 0; k < 8; ++k)
      if (is_control_code(p[k])) return text.begin() + (p + k - text.data());
  }
  // Handles the last bytes, fewer than eight. When nothing is found p stops at end, so the return
  // below yields text.end().
  for (; p < end; ++p)
    if (is_control_code(*p)) break;
  return text.begin() + (p - text.data());
}

// Byte offsets of every character start of `s`, followed by its length.
std::vector<std::size_t> char_starts(std::string_view s) {
  // "aé" gives {0, 1, 3}. The number of characters is therefore size() - 1, and the extra entry
  // lets an offset at the end of the text be mapped like the others.
  std::vector<std::size_t> starts;
  starts.reserve(s.size() + 1);
  char32_t c;
  for (std::size_t i = 0; i < s.size(); i += decode(s, i, c)) starts.push_back(i);
  starts.push_back(s.size());
  return starts;
}

// Number of leading U+0020 bytes.
std::size_t leading_spaces(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == ' ') ++n;
  return n;
}

// Whether [start, end) of `s` is a match on character boundaries.
bool on_boundaries(std::string_view s, std::size_t start, std::size_t end) {
  // split uses this to refuse a match that begins or ends inside a multi-byte character.
  return floor_boundary(s, start) == start && floor_boundary(s, end) == end;
}

}  // namespace

// ---- free functions ----

namespace text {

std::string strip_control_codes(std::string_view text) {
  // Text without control codes, the common case, is copied whole instead of byte by byte.
  if (find_control_code(text) == text.end()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!is_control_code(c)) out.push_back(c);
  }
  return out;
}

// Both a null style and a style with an empty name count as nothing to apply, so the styling
// methods add no span for them.
bool is_falsy_style(const StyleType& style) {
  if (style.is_null_style()) return true;
  const std::string* name = style.as_name();
  return name != nullptr && name->empty();
}

// Wider than ASCII whitespace: the no-break space U+00A0 counts, so it separates words in
// measure_plain and is removed by rstrip. The range from U+2000 stops at U+200A, so the zero-width
// space U+200B does not count.
bool is_python_space(char32_t c) {
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The views point into `text`, which must outlive them.
std::vector<std::string_view> python_splitlines(std::string_view text) {
  std::vector<std::string_view> lines;
  each_python_line(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

// Lines are passed without their boundary. "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a",
// and an empty text makes no call.
void each_python_line(std::string_view text, const std::function<void(std::string_view)>& line) {
  std::size_t line_start = 0;
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  while (i < n) {
    const unsigned char b = p[i];
    std::size_t boundary = 0;  // byte length of the boundary at i, 0 when none
    if (b == '\n' || b == 0x0B || b == 0x0C || b == 0x1C || b == 0x1D || b == 0x1E) {
      boundary = 1;
    } else if (b == '\r') {
      // "\r\n" is one boundary; taken as two it would add an empty line between them.
      boundary = (i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
    } else if (b == 0xC2 && i + 1 < n && p[i + 1] == 0x85) {
      // The two bytes of U+0085. The check for i + 1 < n keeps a text cut off after 0xC2 from
      // being read past its end.
      boundary = 2;
    } else if (b == 0xE2 && i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
      // The three bytes of U+2028 and U+2029.
      boundary = 3;
    }
    if (boundary == 0) {
      // Stepping by bytes is enough, since in UTF-8 neither the ASCII boundaries nor the lead
      // bytes 0xC2 and 0xE2 occur inside another character.
      ++i;
      continue;
    }
    line(text.substr(line_start, i - line_start));
    i += boundary;
    line_start = i;
  }
  if (line_start < n) line(text.substr(line_start));
}

// A count beyond the text stops at its end: for "éa", 1 gives 2 and 9 gives 3.
std::size_t char_to_byte(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  char32_t c;
  for (; count > 0 && i < text.size(); --count) i += decode(text, i, c);
  return i;
}

// The maximum is the widest line and the minimum the widest word, both in cells: "hello big
// world\nhi" gives a minimum of 5 and a maximum of 15.
Measurement measure_plain(std::string_view text) {
  std::size_t maximum = 0;
  each_python_line(text, [&](std::string_view line) { maximum = std::max(maximum, cells::cell_len(line)); });
  std::size_t minimum = 0;
  bool any_word = false;
  std::size_t word_start = 0;
  bool in_word = false;
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = decode(text, i, c);
    if (is_python_space(c)) {
      if (in_word) {
        minimum = std::max(minimum, cells::cell_len(text.substr(word_start, i - word_start)));
        in_word = false;
      }
    } else if (!in_word) {
      in_word = true;
      any_word = true;
      word_start = i;
    }
    i += len;
  }
  // A word that runs to the end of the text meets no space in the loop, so it is measured here.
  if (in_word) minimum = std::max(minimum, cells::cell_len(text.substr(word_start)));
  // Text made of spaces alone has no word to set a minimum, so it takes its full width: three
  // spaces give 3 and 3.
  if (!any_word) minimum = maximum;
  return {minimum, maximum};
}

}  // namespace text

// ---- construction ----

Text::Text(std::string_view plain) : plain_(text::strip_control_codes(plain)) {}

// Takes over the string's buffer when there is nothing to strip, and makes a filtered copy
// otherwise.
Text::Text(std::string&& plain) {
  if (find_control_code(plain) == std::string_view(plain).end()) {
    plain_ = std::move(plain);
  } else {
    plain_ = text::strip_control_codes(plain);
  }
}

void Text::assign(std::string_view plain) {
  // Text read from this text's own string is copied out first.
  if (!plain.empty() && std::less_equal<>()(plain_.data(), plain.data()) &&
      std::less<>()(plain.data(), plain_.data() + plain_.capacity())) {
    *this = Text(plain);
    // The test above spans the whole capacity and uses std::less because comparing unrelated
    // pointers with < has no guaranteed result. Without this branch, clear() would destroy the
    // characters that append is about to read.
    return;
  }
  // Clearing and appending lets the string reuse its buffer when one Text is assigned again and
  // again. The resets that follow bring the rest to the state of a new Text.
  plain_.clear();
  append(plain);
  spans_.clear();
  style_ = StyleType();
  tab_size_.reset();
  no_wrap_.reset();
  overflow_.reset();
  justify_.reset();
}

// The style becomes the base style and not a span, so it also covers text added later.
Text Text::styled(std::string_view plain, StyleType style) {
  Text t(plain);
  t.style_ = std::move(style);
  return t;
}

// Carries the base style and the layout settings but neither characters nor spans; divide and join
// start their results from it.
Text Text::blank_copy() const {
  Text t;
  t.style_ = style_;
  t.tab_size_ = tab_size_;
  t.no_wrap_ = no_wrap_;
  t.overflow_ = overflow_;
  t.justify_ = justify_;
  return t;
}

// ---- editing ----

Text& Text::append(std::string_view text) {
  // No span is added or stretched here, so the new characters take just the base style.
  if (find_control_code(text) == text.end()) {
    plain_.append(text);
  } else {
    plain_ += text::strip_control_codes(text);
  }
  return *this;
}

Text& Text::append(std::string_view text, const StyleType& style) {
  // The old length is read first and the new one after the append, so the span fits what is left
  // after stripping: adding "a\x07b" to 3 bytes styles 3 to 5.
  const std::size_t old = plain_.size();
  append(text);
  if (!text::is_falsy_style(style)) add_span(old, plain_.size(), style);
  return *this;
}

Text& Text::append_text(const Text& other) {
  // Appending a text to itself needs a copy, because the loop below would push into the span
  // vector it is walking.
  if (&other == this) {
    const Text copy = other;
    return append_text(copy);
  }
  const std::size_t old = plain_.size();
  plain_ += other.plain_;
  // The base style of `other` would be lost in the joined string, so it becomes a span over the
  // added part. It goes in ahead of the spans of `other`, the order printed_text and tabs_expanded
  // use too.
  if (!other.style_.is_null_style()) spans_.push_back({old, plain_.size(), other.style_});
  // Grow geometrically: an exact reserve here copies the whole span vector on
  // every append and makes joining many pieces quadratic.
  const std::size_t needed = spans_.size() + other.spans_.size();
  if (needed > spans_.capacity()) spans_.reserve(std::max(needed, spans_.capacity() * 2));
  // Spans move by the old length: with 10 bytes already present, 2 to 5 becomes 12 to 15.
  for (const Span& s : other.spans_) spans_.push_back({s.start + old, s.end + old, s.style});
  return *this;
}

// This text is the separator, and it also gives the result its base style and settings. An empty
// separator is skipped, and no items give an empty text that still has those settings.
Text Text::join(std::span<const Text> items) const {
  Text result = blank_copy();
  bool first = true;
  for (const Text& item : items) {
    if (!first && !plain_.empty()) result.append_text(*this);
    result.append_text(item);
    first = false;
  }
  return result;
}

void Text::stylize(const StyleType& style, std::size_t start, std::size_t end) {
  // Clamping lets a caller pass a huge end to mean the rest of the text.
  end = std::min(end, plain_.size());
  if (start >= end || text::is_falsy_style(style)) return;
  // An offset at the text's end or on a byte that starts a character is its
  // own boundary (no character reaches over a byte that starts one).
  auto starts_character = [this](std::size_t at) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so a byte whose top two bits differ starts
    // a character.
    return at >= plain_.size() || (static_cast<unsigned char>(plain_[at]) & 0xC0) != 0x80;
  };
  // The range widens outward to whole characters: in "aé", 1 to 2 becomes 1 to 3, so no character
  // is left half styled.
  add_span(starts_character(start) ? start : floor_boundary(plain_, start),
           starts_character(end) ? end : ceil_boundary(plain_, end), style);
}

void Text::stylize_before(const StyleType& style, std::size_t start, std::size_t end) {
  end = std::min(end, plain_.size());
  if (start >= end || text::is_falsy_style(style)) return;
  // Goes in front of the existing spans, where stylize adds behind them. The insertion moves every
  // span already held.
  spans_.insert(spans_.begin(),
                Span{floor_boundary(plain_, start), ceil_boundary(plain_, end), style});
}

void Text::set_spans(std::vector<Span> spans) {
  for (Span& s : spans) {
    if (s.start < s.end) {
      s.start = floor_boundary(plain_, s.start);
      s.end = ceil_boundary(plain_, s.end);
    } else {
      // Empty and inverted spans stay so.
      s.start = floor_boundary(plain_, s.start);
      // Both ends round down here. Rounding the end up would turn the empty span 1 to 1 inside "é"
      // into 0 to 2 and style a character.
      s.end = floor_boundary(plain_, s.end);
    }
  }
  spans_ = std::move(spans);
}

// Spans follow their character positions, not their bytes: when "éa" becomes "xyz", a span over
// "a" moves from 2 to 3 to 1 to 2.
void Text::set_plain(std::string plain) {
  const std::string_view old = plain_;
  const std::string_view now = plain;
  // When one string begins with the other, as after a crop or added padding, the old offsets still
  // name the same characters and the remapping can be skipped.
  const bool prefix = old.size() <= now.size() ? now.substr(0, old.size()) == old
                                               : old.substr(0, now.size()) == now;
  if (!spans_.empty() && !prefix) {
    const std::vector<std::size_t> old_starts = char_starts(old);
    const std::vector<std::size_t> new_starts = char_starts(now);
    auto move_offset = [&](std::size_t x) {
      std::size_t k = static_cast<std::size_t>(
          std::lower_bound(old_starts.begin(), old_starts.end(), x) - old_starts.begin());
      // Positions past the new last character land on its end. When "abcdef" becomes "abc…", a
      // span 0 to 6 covers the ellipsis too, while one 4 to 6 collapses to 6 to 6 and is removed
      // below.
      k = std::min(k, new_starts.size() - 1);
      return new_starts[k];
    };
    for (Span& s : spans_) {
      s.start = move_offset(s.start);
      s.end = move_offset(s.end);
    }
  }
  // Has to wait until the spans are remapped, because `old` and `now` view the two strings that
  // this move changes.
  plain_ = std::move(plain);
  const std::size_t len = plain_.size();
  // Removes spans that begin at or after the new end; those that merely reach over it are
  // shortened on the next line.
  std::erase_if(spans_, [len](const Span& s) { return s.start >= len; });
  for (Span& s : spans_) s.end = std::min(s.end, len);
}

// `count` is a number of characters, not cells or bytes.
void Text::pad_left(std::size_t count, char32_t ch) {
  if (count == 0) return;
  std::string unit;
  utf8::append(unit, ch);
  std::string padded;
  padded.reserve(unit.size() * count + plain_.size());
  for (std::size_t i = 0; i < count; ++i) padded += unit;
  padded += plain_;
  plain_ = std::move(padded);
  // The shift is in bytes: two characters of three bytes each move the spans by 6. The padding
  // itself stays outside them.
  const std::size_t shift = unit.size() * count;
  for (Span& s : spans_) {
    s.start += shift;
    s.end += shift;
  }
}

// The spans keep their ends, so the padding is not covered by a style that ran to the end of the
// text.
void Text::pad_right(std::size_t count, char32_t ch) {
  if (count == 0) return;
  std::string unit;
  utf8::append(unit, ch);
  plain_.reserve(plain_.size() + unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) plain_ += unit;
}

void Text::pad(std::size_t count, char32_t ch) {
  pad_left(count, ch);
  pad_right(count, ch);
}

void Text::truncate(std::size_t max_width, std::optional<Overflow> overflow, bool pad) {
  // The argument wins over the text's own setting. With neither set, a text that is too wide is
  // plainly cropped.
  const std::optional<Overflow> mode = overflow ? overflow : overflow_;
  // Ignore also skips the padding, even when `pad` is set.
  if (mode == Overflow::Ignore) return;
  if (cells::cell_len(plain_) > max_width) {
    if (mode == Overflow::Ellipsis) {
      // A line never exceeds its width: at width 0 there is no room for "…".
      if (max_width == 0) {
        set_plain(std::string());
      } else {
        // One cell is kept free for the ellipsis: "abcdef" at width 4 becomes "abc…".
        std::string cut = cells::set_cell_size(plain_, max_width - 1);
        cut += ELLIPSIS;
        set_plain(std::move(cut));
      }
    } else {
      set_plain(cells::set_cell_size(plain_, max_width));
    }
  } else if (pad) {
    set_plain(cells::set_cell_size(plain_, max_width));
  }
}

// `amount` counts bytes.
void Text::right_crop(std::size_t amount) {
  if (amount == 0) return;
  if (amount >= plain_.size()) {
    set_plain(std::string());
    return;
  }
  // Rounding down removes a character whole when the cut falls inside it: "aé" cropped by 1 leaves
  // "a".
  const std::size_t keep = floor_boundary(plain_, plain_.size() - amount);
  set_plain(plain_.substr(0, keep));
}

void Text::rstrip() {
  std::size_t end = plain_.size();
  while (end > 0) {
    // Steps back one whole character, since the last byte may be in the middle of a wide space
    // such as U+3000.
    const std::size_t start = floor_boundary(plain_, end - 1);
    char32_t c;
    decode(plain_, start, c);
    if (!text::is_python_space(c)) break;
    end = start;
  }
  if (end != plain_.size()) set_plain(plain_.substr(0, end));
}

// ---- tabs and indentation ----

namespace {

// What expand_tabs gives, made in one walk where the text is well-formed and
// its spans each start and end no earlier than the one before: the text cut
// into units (a line without tabs, or a line's parts each ending in a tab,
// and its rest), each unit with the text's own style as a span when it has
// one, then each span's part within the unit in span order, a span over a
// unit's final tab widened with it. None for any other text.
std::optional<std::pair<std::string, std::vector<Span>>> tabs_expanded(const std::string& plain,
                                                                       const std::vector<Span>& spans,
                                                                       const StyleType& style, std::size_t tab_size) {
  // Sorted starts and ends let the two counters below move forward only. Text that fails this or
  // the UTF-8 check is left to the slower path in expand_tabs.
  for (std::size_t k = 1; k < spans.size(); ++k)
    if (spans[k].start < spans[k - 1].start || spans[k].end < spans[k - 1].end) return std::nullopt;
  if (!utf8::is_valid(plain)) return std::nullopt;
  std::pair<std::string, std::vector<Span>> out;
  std::string& text = out.first;
  std::vector<Span>& parts = out.second;
  text.reserve(plain.size() + plain.size() / 8);
  // The same test as in append_text, so both paths of expand_tabs agree on when the base style
  // becomes a span.
  const bool styled = !style.is_null_style();
  std::size_t entered = 0;  // spans starting before the unit's end
  std::size_t left = 0;     // spans ending at or before the unit's start
  std::size_t position = 0;
  // Needs from < to, as it reads plain[to - 1] to see whether the unit ends in a tab.
  auto unit = [&](std::size_t from, std::size_t to) {
    const std::size_t old = text.size();
    text.append(plain, from, to - from);
    std::size_t extra = 0;
    const bool tab = plain[to - 1] == '\t';
    if (tab) {
      // The tab itself becomes one space, and more are added up to the next stop. With a tab size
      // of 8, "ab\t" is 3 cells wide as "ab ", so 5 more bring it to 8; after seven letters none
      // are needed.
      text.back() = ' ';
      position += cells::cell_len(std::string_view(text).substr(old));
      if (const std::size_t r = position % tab_size; r != 0) {
        extra = tab_size - r;
        text.append(extra, ' ');
        position += extra;
      }
    }
    if (styled) parts.push_back({old, text.size(), style});
    while (entered < spans.size() && spans[entered].start < to) ++entered;
    while (left < entered && spans[left].end <= from) ++left;
    // Spans before `left` ended before this unit and those from `entered` on start after it, so
    // just the ones between can overlap it.
    for (std::size_t k = left; k < entered; ++k) {
      const std::size_t start = std::max(spans[k].start, from);
      const std::size_t end = std::min(spans[k].end, to);
      // Empty and inverted spans can be inside that window and are dropped here.
      if (start >= end) continue;
      // Offsets are moved from the source to the output, and a span that covers the tab also gets
      // the added spaces: in "ab\tc" a span 1 to 3 becomes 1 to 8.
      parts.push_back({old + start - from, old + end - from + (tab && end == to ? extra : 0), spans[k].style});
    }
  };
  for (std::size_t line = 0; line < plain.size();) {
    const std::size_t nl = plain.find('\n', line);
    const std::size_t end = nl == std::string::npos ? plain.size() : nl + 1;
    // Tab stops count from the start of each line.
    position = 0;
    std::size_t from = line;
    // A missing tab gives npos, which is above `end`, so the same test ends the loop for a tab on
    // a later line and for none at all.
    for (std::size_t t = plain.find('\t', from); t < end; t = plain.find('\t', from)) {
      unit(from, t + 1);
      from = t + 1;
    }
    if (from < end) unit(from, end);
    line = end;
  }
  return out;
}

}  // namespace

void Text::expand_tabs(std::size_t tab_size) {
  // A tab size of 0 leaves the tabs in place and also keeps the remainders below from dividing by
  // zero.
  if (tab_size == 0 || plain_.find('\t') == std::string::npos) return;
  if (auto expanded = tabs_expanded(plain_, spans_, style_, tab_size)) {
    plain_ = std::move(expanded->first);
    spans_ = std::move(expanded->second);
    return;
  }
  Text result;
  // Each line keeps its newline, so appending the parts restores the text. split fails only for an
  // empty separator, so value() holds a result here.
  std::vector<Text> lines = split("\n", true, false).value();
  for (Text& line : lines) {
    if (line.plain_.find('\t') == std::string::npos) {
      result.append_text(line);
      continue;
    }
    std::vector<Text> parts = line.split("\t", true, false).value();
    std::size_t position = 0;
    for (Text& part : parts) {
      if (!part.plain_.empty() && part.plain_.back() == '\t') {
        const std::size_t tab_offset = part.plain_.size() - 1;
        part.plain_.back() = ' ';
        position += cells::cell_len(part.plain_);
        const std::size_t r = position % tab_size;
        if (r != 0) {
          const std::size_t extra = tab_size - r;
          part.plain_.append(extra, ' ');
          for (Span& s : part.spans_) {
            // Only spans that reach over the tab grow; one that ends just before it stays as it
            // was.
            if (s.end > tab_offset) s.end += extra;
          }
          position += extra;
        }
      } else {
        position += cells::cell_len(part.plain_);
      }
      result.append_text(part);
    }
  }
  // Only the characters and spans are taken over. The base style and settings of this text stay,
  // since `result` was built without them.
  plain_ = std::move(result.plain_);
  spans_ = std::move(result.spans_);
}

std::size_t Text::detect_indentation() const {
  std::vector<std::size_t> counts;
  std::string_view rest = plain_;
  while (true) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    const std::size_t spaces = leading_spaces(line);
    // Odd counts are skipped, so a line aligned by one extra space doesn't bring the step down to
    // 1.
    if (spaces % 2 == 0 && std::find(counts.begin(), counts.end(), spaces) == counts.end()) {
      counts.push_back(spaces);
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::size_t step = 0;
  // Starting from 0 is neutral, as gcd(0, c) is c, and so are unindented lines: counts of 0, 4 and
  // 8 give 4. If no line has a nonzero even count, the result is 1.
  for (std::size_t c : counts) step = std::gcd(step, c);
  return step == 0 ? 1 : step;
}

IndentGuides::IndentGuides(std::size_t step, std::string_view guide, StyleType style)
    : step_(step), guide_line_(guide), style_(std::move(style)) {
  // Fills the guide up to the step: a one-character guide with a step of 4 is followed by 3
  // spaces.
  if (step > 1) guide_line_.append(step - 1, ' ');
}

void IndentGuides::feed(Text line, const std::function<void(Text)>& out) {
  const std::size_t spaces = leading_spaces(line.plain_);
  if (spaces == line.plain_.size() || line.plain_[spaces] == '\r') {
    // Blank lines are only counted, because their indentation depends on the next line with
    // content. Their own spaces, spans and carriage return are dropped.
    ++pending_;
    return;
  }
  // A step of 0 would divide by zero, so the whole indentation then counts as remainder and no
  // guide is drawn. With a step of 4, 6 spaces give one guide unit and 2 spaces.
  const std::size_t full = step_ == 0 ? 0 : spaces / step_;
  const std::size_t rem = step_ == 0 ? spaces : spaces % step_;
  std::string indent;
  indent.reserve(guide_line_.size() * full + rem);
  for (std::size_t i = 0; i < full; ++i) indent += guide_line_;
  indent.append(rem, ' ');

  // The new indentation replaces as many characters as it has, but never more
  // than the leading spaces, so a guide longer than one character does not eat
  // into the line's own text.
  const std::vector<std::size_t> indent_starts = char_starts(indent);
  const std::size_t cut = std::min(indent_starts.size() - 1, spaces);
  auto move_offset = [&](std::size_t x) {
    // Inside the replaced indentation an offset keeps its character position; the leading spaces
    // are one byte each, so x is also that position.
    if (x < cut) return indent_starts[std::min(x, indent_starts.size() - 1)];
    // Past the indentation it moves by the difference in bytes: if 6 spaces become 8 bytes, offset
    // 6 becomes 8.
    return x - cut + indent.size();
  };
  for (Span& s : line.spans_) {
    s.start = move_offset(s.start);
    s.end = move_offset(s.end);
  }
  line.plain_ = indent + line.plain_.substr(cut);
  // Comes after the new string is in place, because stylize clamps and rounds against it.
  line.stylize(style_, 0, indent.size());

  // Blank lines take the guides of the next line, but a long run of them
  // before a deeply indented line would repeat that indentation on every one:
  // the run adds no more than a budget that grows with the run and the
  // indentation, and the lines before those within it stay empty.
  const std::size_t budget = 1024 + 2 * (pending_ + spaces);
  // The empty check prevents a division by zero. With 1000 blank lines before 1000 spaces of
  // indentation in 1000 bytes, the budget is 5024, so the last 5 blank lines get guides and the
  // first 995 stay empty.
  const std::size_t guided = indent.empty() ? pending_ : std::min(pending_, budget / indent.size());
  for (; pending_ > guided; --pending_) out(Text::styled("", style_));
  for (; pending_ > 0; --pending_) out(Text::styled(indent, style_));
  out(std::move(line));
}

// Must be called after the last feed, or the blank lines at the end, which have no next line to
// copy, would be lost.
void IndentGuides::finish(const std::function<void(Text)>& out) {
  for (; pending_ > 0; --pending_) out(Text::styled("", style_));
}

Text Text::with_indent_guides(std::optional<std::size_t> indent_size, std::string_view guide,
                              const StyleType& guide_style) const {
  // Measured before tabs are expanded, so a line indented with tabs counts as having no leading
  // spaces.
  const std::size_t step = indent_size ? *indent_size : detect_indentation();
  Text copy = *this;
  copy.expand_tabs(tab_size_ ? *tab_size_ : 8);

  // Keeping the blank last part preserves a newline at the end of the text when the lines are
  // joined again.
  std::vector<Text> lines = copy.split("\n", false, true).value();
  std::vector<Text> out;
  out.reserve(lines.size());
  IndentGuides guides(step, guide, guide_style);
  const std::function<void(Text)> keep = [&](Text line) { out.push_back(std::move(line)); };
  for (Text& line : lines) guides.feed(std::move(line), keep);
  guides.finish(keep);

  // join copies base style and settings from its separator, so the separator has to carry those of
  // this text.
  Text separator = copy.blank_copy();
  separator.plain_ = "\n";
  return separator.join(out);
}

// ---- splitting and dividing ----

std::vector<Text> Text::divide(std::span<const std::size_t> offsets) const {
  // No offsets means one part, a full copy that keeps even its empty spans.
  if (offsets.empty()) {
    std::vector<Text> whole;
    whole.push_back(*this);
    return whole;
  }
  const std::size_t len = plain_.size();
  std::vector<std::size_t> bounds;
  bounds.reserve(offsets.size() + 2);
  bounds.push_back(0);
  // Rounding down keeps a cut from splitting a character.
  for (std::size_t o : offsets) bounds.push_back(floor_boundary(plain_, o));
  bounds.push_back(len);

  const std::size_t count = bounds.size() - 1;
  std::vector<Text> parts;
  parts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Text part = blank_copy();
    const std::size_t a = bounds[i];
    const std::size_t b = bounds[i + 1];
    // Offsets that repeat or go backwards give an empty part, so there is always one part more
    // than there are offsets.
    if (a < b) part.plain_.assign(plain_, a, b - a);
    parts.push_back(std::move(part));
  }

  // The binary searches below need ordered bounds; otherwise each span is tried against every
  // part.
  const bool ascending = std::is_sorted(bounds.begin(), bounds.end());
  for (const Span& span : spans_) {
    std::size_t first = 0;
    std::size_t last = count;  // exclusive
    if (ascending) {
      // First part whose end is greater than the span's start.
      first = static_cast<std::size_t>(
          std::upper_bound(bounds.begin() + 1, bounds.end(), span.start) - (bounds.begin() + 1));
      // One past the last part whose start is less than the span's end.
      last = static_cast<std::size_t>(
          std::lower_bound(bounds.begin(), bounds.end() - 1, span.end) - bounds.begin());
    }
    for (std::size_t i = first; i < last; ++i) {
      const std::size_t a = bounds[i];
      const std::size_t b = bounds[i + 1];
      const std::size_t local_start = span.start > a ? span.start - a : 0;
      const std::size_t clipped_end = std::min(span.end, b);
      const std::size_t local_end = clipped_end > a ? clipped_end - a : 0;
      // Each part gets the overlap relative to its own start: "abcdef" cut at 2 and 4 turns a span
      // 1 to 5 into 1 to 2, 0 to 2 and 0 to 1. Empty overlaps are left out.
      if (local_start < local_end) parts[i].spans_.push_back({local_start, local_end, span.style});
    }
  }
  return parts;
}

Result<std::vector<Text>, TextError> Text::split(std::string_view separator,
                                                 bool include_separator,
                                                 bool allow_blank) const {
  if (separator.empty()) return err(TextError{"separator must not be empty"});
  std::vector<std::size_t> offsets;
  for (std::size_t from = 0; from <= plain_.size();) {
    const std::size_t at = plain_.find(separator, from);
    if (at == std::string::npos) break;
    if (!on_boundaries(plain_, at, at + separator.size())) {
      // Moves on by one byte, as a proper match may overlap the rejected one.
      from = at + 1;
      continue;
    }
    // Cutting on both sides makes the separator a part of its own, which is erased further down:
    // "a,b" is cut at 1 and 2 into "a", "," and "b".
    if (!include_separator) offsets.push_back(at);
    offsets.push_back(at + separator.size());
    from = at + separator.size();
  }
  if (offsets.empty()) {
    // One copy of the text (a list of it would copy it twice).
    std::vector<Text> whole;
    whole.push_back(*this);
    return whole;
  }
  // Only the empty part after a separator that ends the text is blank; a text
  // that merely ends with the separator's bytes ("aaa" split at "aa") keeps its
  // last part.
  const bool ends_with_separator = offsets.back() == plain_.size();
  std::vector<Text> parts = divide(offsets);
  if (!include_separator) {
    std::erase_if(parts, [&](const Text& p) { return p.plain_ == separator; });
  }
  // With the separator kept, "a\n" is cut into "a\n" and ""; this removes the second.
  if (!allow_blank && ends_with_separator && !parts.empty()) parts.pop_back();
  return parts;
}

// ---- measuring ----

std::size_t Text::cell_len() const { return cells::cell_len(plain_); }

Measurement Text::measurement() const { return text::measure_plain(plain_); }

// ---- rendering ----

namespace {

// Joins lines with unstyled newline segments.
std::vector<Segment> join_lines(Lines lines, bool stand_in_for_empty_last) {
  std::vector<Segment> out;
  std::size_t total = 0;
  for (const Line& line : lines) total += line.size() + 1;
  out.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back(Segment::line());
    // A last line without segments would leave the output ending in a newline segment; the empty
    // segment stands for that line.
    if (stand_in_for_empty_last && i + 1 == lines.size() && lines[i].empty()) {
      out.emplace_back(std::string());
      continue;
    }
    for (Segment& s : lines[i]) out.push_back(std::move(s));
  }
  return out;
}

// The render of a text without tab characters, handed to `on_line` a line at
// a time; or, with `unwrapped` and lines neither wrapped nor cut, joined and
// handed to it as JoinedLines hands them on, a long line a part at a time.
template <typename OnLine>
void for_each_plain_line_as_is(const Text& text, const StyleResolver& resolve, const Style& base,
                               std::optional<std::size_t> width, Justify justify, Overflow overflow,
                               bool no_wrap, OnLine&& on_line, SegmentSink* unwrapped = nullptr) {
  const wrap::ResolvedStyles styles = wrap::resolve_shared_styles(text, resolve, base);
  // On this path `on_line` is never called; everything goes to the sink.
  if (unwrapped && overflow == Overflow::Ignore) {
    wrap::SegmentWalk walk(text, styles.by_span(), styles.base, text.plain().find('\n') == std::string::npos);
    wrap::write_unwrapped_lines(text.plain(), walk, *unwrapped);
    return;
  }
  wrap::for_each_laid_out_line(
      text.plain(), styles.base, width, justify, overflow, no_wrap,
      [&](bool one_piece) { return wrap::SegmentWalk(text, styles.by_span(), styles.base, one_piece); }, on_line);
}

// The same after the text filters in force on this thread.
template <typename OnLine>
void for_each_plain_line(const Text& text, const StyleResolver& resolve, const Style& base,
                         std::optional<std::size_t> width, Justify justify, Overflow overflow,
                         bool no_wrap, OnLine&& on_line, SegmentSink* unwrapped = nullptr) {
  if (text_filter_active()) {
    // The filters see the text after tab expansion, as the callers expand first. Without a change
    // the original is used and not copied.
    if (std::optional<Text> changed = filtered_for_layout(text)) {
      for_each_plain_line_as_is(*changed, resolve, base, width, justify, overflow, no_wrap, on_line, unwrapped);
      return;
    }
  }
  for_each_plain_line_as_is(text, resolve, base, width, justify, overflow, no_wrap, on_line, unwrapped);
}

}  // namespace

namespace {
// Head of this thread's chain of filter scopes, linked through outer_. Other threads have their
// own.
thread_local const TextFilterScope* innermost_filter = nullptr;
}  // namespace

TextFilterScope::TextFilterScope(const TextFilter& filter) : filter_(filter), outer_(innermost_filter) {
  innermost_filter = this;
}

// Restores the scope that was in force at construction, so scopes have to end in reverse order, on
// the thread that created them.
TextFilterScope::~TextFilterScope() { innermost_filter = outer_; }

bool text_filter_active() { return innermost_filter != nullptr; }

std::optional<Text> filtered_for_layout(const Text& text) {
  std::optional<Text> out;
  // Runs from the innermost scope outward, each filter working on the result of the last one that
  // changed something. None is returned if no filter did.
  for (const TextFilterScope* s = innermost_filter; s != nullptr; s = s->outer_) {
    if (std::optional<Text> next = s->filter_.apply(out ? *out : text)) out = std::move(next);
  }
  return out;
}

Lines Text::render_lines_wrapped_tabs(const StyleResolver& resolve, const Style& base,
                                      std::optional<std::size_t> width, Justify justify,
                                      Overflow overflow, bool no_wrap,
                                      std::size_t tab_size) const {
  Lines lines;
  for_each_line_wrapped_tabs(resolve, base, width, justify, overflow, no_wrap, tab_size,
                             [&lines](Line&& line) { lines.push_back(std::move(line)); });
  return lines;
}

void Text::for_each_line_wrapped_tabs(const StyleResolver& resolve, const Style& base,
                                      std::optional<std::size_t> width, Justify justify,
                                      Overflow overflow, bool no_wrap, std::size_t tab_size,
                                      const std::function<void(Line&&)>& on_line) const {
  auto each = [&on_line](Line line) { on_line(std::move(line)); };
  if (plain_.find('\t') != std::string::npos) {
    // Tabs are expanded in a copy, as rendering must leave this text unchanged; text without tabs
    // avoids the copy. A tab size of 0 means 8 here, while expand_tabs itself would do nothing.
    Text copy = *this;
    copy.expand_tabs(tab_size == 0 ? 8 : tab_size);
    for_each_plain_line(copy, resolve, base, width, justify, overflow, no_wrap, each);
    return;
  }
  for_each_plain_line(*this, resolve, base, width, justify, overflow, no_wrap, each);
}

Lines Text::render_lines_wrapped(const StyleResolver& resolve, const Style& base,
                                 std::optional<std::size_t> width, Justify justify,
                                 Overflow overflow, bool no_wrap) const {
  return render_lines_wrapped_tabs(resolve, base, width, justify, overflow, no_wrap,
                                   tab_size_.value_or(8));
}

Lines Text::render_lines(const StyleResolver& resolve, const Style& base,
                         std::optional<std::size_t> width) const {
  // The text's own settings apply, with fixed defaults for those it lacks.
  return render_lines_wrapped_tabs(resolve, base, width, justify_.value_or(Justify::Default),
                                   overflow_.value_or(Overflow::Fold), no_wrap_.value_or(false),
                                   tab_size_.value_or(8));
}

std::vector<Segment> Text::render(const StyleResolver& resolve, const Style& base) const {
  // No width is given, and an empty last line gets no segment of its own, unlike in
  // render_joined_wrapped_tabs.
  return join_lines(render_lines(resolve, base, std::nullopt), false);
}

std::vector<Segment> Text::render_joined_wrapped_tabs(const StyleResolver& resolve,
                                                      const Style& base,
                                                      std::optional<std::size_t> width,
                                                      Justify justify, Overflow overflow,
                                                      bool no_wrap, std::size_t tab_size) const {
  return join_lines(
      render_lines_wrapped_tabs(resolve, base, width, justify, overflow, no_wrap, tab_size), true);
}

std::vector<Segment> Text::render_for_console(const StyleResolver& resolve,
                                              std::size_t max_width, Justify options_justify,
                                              std::optional<Overflow> options_overflow,
                                              std::optional<bool> options_no_wrap,
                                              std::size_t console_tab_size) const {
  // Settings resolve in the same order for each option: the text's own, then the caller's, then a
  // default.
  const Justify justify = justify_.value_or(options_justify);
  // An empty text still yields one empty segment for these two modes; the other modes go through
  // the layout.
  if (plain_.empty() && (justify == Justify::Default || justify == Justify::Full)) {
    return {Segment(std::string())};
  }
  const Overflow overflow =
      overflow_ ? *overflow_ : options_overflow.value_or(Overflow::Fold);
  const bool no_wrap = no_wrap_ ? *no_wrap_ : options_no_wrap.value_or(false);
  std::size_t tab_size = tab_size_ ? *tab_size_ : console_tab_size;
  if (tab_size == 0) tab_size = 8;
  return render_joined_wrapped_tabs(resolve, Style(), max_width, justify, overflow, no_wrap,
                                    tab_size);
}

void Text::render_for_console_stream(const StyleResolver& resolve, std::size_t max_width,
                                     Justify options_justify,
                                     std::optional<Overflow> options_overflow,
                                     std::optional<bool> options_no_wrap,
                                     std::size_t console_tab_size, SegmentSink& sink) const {
  // These settings and the shortcut for empty text repeat those of render_for_console and must
  // change together with them, or the two would give different output.
  const Justify justify = justify_.value_or(options_justify);
  if (plain_.empty() && (justify == Justify::Default || justify == Justify::Full)) {
    Segment empty{std::string()};
    sink.write(std::span<Segment>(&empty, 1));
    return;
  }
  const Overflow overflow =
      overflow_ ? *overflow_ : options_overflow.value_or(Overflow::Fold);
  const bool no_wrap = no_wrap_ ? *no_wrap_ : options_no_wrap.value_or(false);
  std::size_t tab_size = tab_size_ ? *tab_size_ : console_tab_size;
  if (tab_size == 0) tab_size = 8;
  JoinedLines joined(sink);
  auto add = [&joined](Line line) { joined.add(std::move(line)); };
  if (plain_.find('\t') != std::string::npos) {
    Text copy = *this;
    copy.expand_tabs(tab_size);
    // Passing the sink as well lets overflow Ignore write straight to it, in which case `joined`
    // receives no lines.
    for_each_plain_line(copy, resolve, Style(), max_width, justify, overflow, no_wrap, add, &sink);
  } else {
    for_each_plain_line(*this, resolve, Style(), max_width, justify, overflow, no_wrap, add, &sink);
  }
  joined.finish();
}

Text Text::printed_text() const {
  Text t = *this;
  t.tab_size_.reset();
  t.no_wrap_.reset();
  t.overflow_.reset();
  t.justify_.reset();
  t.style_ = StyleType();
  // Reads the style of this text, since the copy's was just cleared. As the first span it keeps
  // its place beneath the others while no longer applying to text appended later.
  if (!text::is_falsy_style(style_)) {
    t.spans_.insert(t.spans_.begin(), Span{0, plain_.size(), style_});
  }
  return t;
}

namespace text {

Text one_line_copy(const Text& source) {
  Text t;
  t.set_base_style(source.style());
  t.set_tab_size(source.tab_size());
  t.set_justify(source.justify());
  t.set_overflow(source.overflow());
  t.set_no_wrap(source.no_wrap());
  std::string plain = source.plain();
  // One byte replaces one byte, so the source's span offsets still fit.
  std::replace(plain.begin(), plain.end(), '\n', ' ');
  t.append(plain);
  // Follows the append because set_spans rounds the offsets against the text already held.
  t.set_spans(source.spans());
  return t;
}

}  // namespace text

}  // namespace vorn
