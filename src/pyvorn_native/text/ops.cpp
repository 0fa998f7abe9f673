/*
 * Translates between the character offsets Python uses and the byte offsets of the engine's UTF-8
 * strings, and builds text editing on top of that. Most operations make a CharIndex for the
 * current plain string, map their offsets through it and then call the engine with bytes. Edits
 * that change the string itself go the other way first: spans are lifted to character offsets,
 * adjusted, and mapped back onto the new string. Repeated styling of one long non-ASCII string
 * reuses a table kept per thread.
 */
#include "pyvorn_native/text/ops.h"

#include <algorithm>
#include <cstring>

#include "vorn/utf8.h"

namespace pyvorn_native::text::ops {

namespace {

// UTF-8 continuation bytes have 10 as their top two bits. In "é" (C3 A9), C3 starts the character
// and A9 continues it.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Strings shorter than this build their table per call; longer ones go
// through the per-thread cache.
constexpr std::size_t CACHE_THRESHOLD = 256;

// One entry: table holds the boundaries of plain, so the two must be replaced together. The string
// is an owned copy because the text it came from may change or go away between calls.
struct BoundaryCache {
  std::string plain;
  std::vector<std::size_t> table;
};

BoundaryCache& boundary_cache() {
  // Each thread has its own entry, so no lock is needed.
  thread_local BoundaryCache cache;
  return cache;
}

}  // namespace

bool is_ascii(std::string_view s) {
  // ORs all bytes together: the top bit of the result is set exactly when some byte is 0x80 or
  // above. An empty string counts as ASCII.
  unsigned char acc = 0;
  for (char c : s) acc |= static_cast<unsigned char>(c);
  return acc < 0x80;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += !continuation(static_cast<unsigned char>(c));
  return n;
}

std::vector<std::size_t> boundaries(std::string_view s) {
  std::vector<std::size_t> table;
  table.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!continuation(static_cast<unsigned char>(s[i]))) table.push_back(i);
  }
  // The extra last entry makes the end of the string a valid position. "aé" gives 0, 1, 3: two
  // characters and the byte length.
  table.push_back(s.size());
  return table;
}

// An empty table can stand for ASCII because boundaries() returns at least the end entry. The end
// entry is not a character, hence the minus one.
CharIndex::CharIndex(std::string_view s) {
  if (is_ascii(s)) {
    chars_ = s.size();
  } else {
    table_ = boundaries(s);
    chars_ = table_.size() - 1;
  }
}

std::size_t CharIndex::to_byte(std::size_t c) const {
  c = std::min(c, chars_);
  return table_.empty() ? c : table_[c];
}

std::size_t CharIndex::to_char(std::size_t b) const {
  if (table_.empty()) return std::min(b, chars_);
  // Finds the first boundary at or after b, so an offset inside a character rounds up. With the
  // table 0, 1, 3, offset 1 gives 1, and both 2 and 3 give 2.
  return static_cast<std::size_t>(std::lower_bound(table_.begin(), table_.end(), b) - table_.begin());
}

std::vector<CharSpan> char_spans(const vorn::Text& t) {
  std::vector<CharSpan> out;
  out.reserve(t.spans().size());
  if (t.spans().empty()) return out;
  CharIndex index(t.plain());
  for (const vorn::Span& s : t.spans()) out.push_back({index.to_char(s.start), index.to_char(s.end), s.style});
  return out;
}

vorn::Text rebuild(const vorn::Text& like, std::string_view plain, const std::vector<CharSpan>& spans) {
  vorn::Text t{plain};
  t.set_base_style(like.style());
  t.set_tab_size(like.tab_size());
  t.set_no_wrap(like.no_wrap());
  t.set_justify(like.justify());
  t.set_overflow(like.overflow());
  if (!spans.empty()) {
    // The index is built from the stored string, not from the argument, since removing control
    // codes can shift every later offset.
    CharIndex index(t.plain());
    std::vector<vorn::Span> out;
    out.reserve(spans.size());
    for (const CharSpan& s : spans) out.push_back({index.to_byte(s.start), index.to_byte(s.end), s.style});
    t.set_spans(std::move(out));
  }
  return t;
}

void set_plain(vorn::Text& t, std::string_view plain) {
  if (plain == t.plain()) return;
  const std::size_t old = char_count(t.plain());
  // Stripped before counting, so that the spans are cut to the length the new text will really
  // have.
  const std::string stripped = vorn::text::strip_control_codes(plain);
  const std::size_t c = char_count(stripped);
  std::vector<CharSpan> spans = char_spans(t);
  // Going from "hello" to "hey" gives c = 3: a span 1 to 5 is cut to 1 to 3, and one from 3 to 5
  // is dropped. A longer string leaves the spans as they are, without stretching them.
  if (c < old) {
    std::erase_if(spans, [c](const CharSpan& s) { return s.start >= c; });
    for (CharSpan& s : spans) s.end = std::min(s.end, c);
  }
  t = rebuild(t, stripped, spans);
}

std::pair<std::size_t, std::size_t> byte_range(std::string_view plain, std::size_t start, std::size_t end) {
  BoundaryCache& cache = boundary_cache();
  // The sizes are compared first so that memcmp reads the same length from both. A hit costs one
  // comparison of the bytes instead of a new table.
  if (cache.plain.size() != plain.size() || std::memcmp(cache.plain.data(), plain.data(), plain.size()) != 0) {
    cache.plain.assign(plain);
    cache.table = boundaries(plain);
  }
  const std::size_t n = cache.table.size() - 1;
  return {cache.table[std::min(start, n)], cache.table[std::min(end, n)]};
}

void stylize(vorn::Text& t, std::size_t chars, const vorn::StyleType& style, int64_t start,
             std::optional<int64_t> end) {
  const auto n = static_cast<int64_t>(chars);
  // A negative start counts from the end and stops at 0: with 10 characters, -3 becomes 7 and -20
  // becomes 0.
  if (start < 0) start = start < -n ? 0 : start + n;
  int64_t e = end ? *end : n;
  if (e < 0) e = e < -n ? 0 : e + n;  // saturating: e + n cannot overflow here
  if (start >= n || e <= start) return;
  e = std::min(e, n);
  const std::string& plain = t.plain();
  std::size_t bs = static_cast<std::size_t>(start), be = static_cast<std::size_t>(e);
  // Equal byte and character counts mean one byte per character, so the offsets can be used as
  // they are. This holds only if the caller's chars matches the current plain string.
  if (plain.size() != chars) {
    if (plain.size() < CACHE_THRESHOLD) {
      CharIndex index(plain);
      bs = index.to_byte(bs);
      be = index.to_byte(be);
    } else {
      std::tie(bs, be) = byte_range(plain, bs, be);
    }
  }
  t.stylize(style, bs, be);
}

void push_spans(vorn::Text& t, const std::vector<CharSpan>& spans) {
  if (spans.empty()) return;
  CharIndex index(t.plain());
  for (const CharSpan& s : spans) t.stylize(s.style, index.to_byte(s.start), index.to_byte(s.end));
}

std::vector<vorn::Text> divide(const vorn::Text& t, const std::vector<int64_t>& offsets) {
  if (offsets.empty()) return {t};
  CharIndex index(t.plain());
  std::vector<std::size_t> bytes;
  bytes.reserve(offsets.size());
  // Negative offsets become 0 before the cast, which would otherwise turn them into huge values;
  // to_byte clamps the upper side. For "éab", offsets 1 and 2 become bytes 2 and 3.
  for (int64_t o : offsets) bytes.push_back(index.to_byte(o < 0 ? 0 : static_cast<std::size_t>(o)));
  std::vector<vorn::Text> parts = t.divide(bytes);
  for (vorn::Text& p : parts) {
    p.set_tab_size(std::nullopt);
    p.set_no_wrap(std::nullopt);
  }
  return parts;
}

std::vector<vorn::Text> split(const vorn::Text& t, std::string_view separator, bool include_separator,
                              bool allow_blank) {
  // This early copy keeps its tab size and no-wrap setting, unlike the pieces made below.
  if (t.plain().find(separator) == std::string::npos) return {t};
  auto r = t.split(separator, include_separator, allow_blank);
  if (!r) return {t};  // only an empty separator fails, and callers refuse it
  std::vector<vorn::Text> parts = std::move(r).value();
  for (vorn::Text& p : parts) {
    p.set_tab_size(std::nullopt);
    p.set_no_wrap(std::nullopt);
  }
  return parts;
}

void right_crop(vorn::Text& t, std::size_t n) {
  if (n == 0) return;
  const std::string& plain = t.plain();
  // Walk back n characters from the end.
  std::size_t at = plain.size();
  while (n > 0 && at > 0) {
    // Steps onto the last byte of a character, then back to its first. Cropping one character from
    // "aé" moves at from 3 to 1, so two bytes go. Reaching 0 ends the walk when n exceeds the
    // length.
    --at;
    while (at > 0 && continuation(static_cast<unsigned char>(plain[at]))) --at;
    --n;
  }
  t.right_crop(plain.size() - at);
}

// Whole characters are decoded from the end, because whitespace can take several bytes: U+3000
// takes three but adds one to the count. The result is in characters, the unit right_crop expects.
std::size_t trailing_spaces(std::string_view s) {
  std::size_t count = 0;
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && continuation(static_cast<unsigned char>(s[start]))) --start;
    char32_t c = 0;
    vorn::utf8::decode(s, start, c);
    if (!vorn::text::is_python_space(c)) break;
    ++count;
    end = start;
  }
  return count;
}

void rstrip(vorn::Text& t) {
  const std::size_t n = trailing_spaces(t.plain());
  if (n > 0) right_crop(t, n);
}

vorn::Text char_at(const vorn::Text& t, std::size_t index) {
  CharIndex ix(t.plain());
  const std::size_t a = ix.to_byte(index), b = ix.to_byte(index + 1);
  vorn::Text out{std::string_view(t.plain()).substr(a, b - a)};
  std::vector<vorn::Span> spans;
  for (const CharSpan& s : char_spans(t)) {
    // A span qualifies only if it covers the character itself; one that ends at index does not.
    // Its new end is the character's byte width: for "é" the span runs from 0 to 2.
    if (s.start <= index && s.end > index) spans.push_back({0, b - a, s.style});
  }
  out.set_spans(std::move(spans));
  return out;
}

}  // namespace pyvorn_native::text::ops
