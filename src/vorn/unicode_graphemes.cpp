#include "vorn/unicode_graphemes.h"

#include <algorithm>

#include "vorn/unicode_graphemes_table.h"
#include "vorn/utf8.h"

namespace vorn::unicode_graphemes {

namespace {

using P = BreakProperty;

std::uint8_t table_value(char32_t c) {
  if (c < 0x7F) return c >= 0x20 ? 0 : c == '\r' ? 1 : c == '\n' ? 2 : 3;
  const auto& ranges = detail::BREAK_RANGES;
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const detail::BreakRange& r) { return v < r.first; });
  if (it == ranges.begin()) return 0;
  --it;
  return c <= it->last ? it->value : 0;
}

// One character's property, with Extended_Pictographic (always Other in the
// tables) as a value of its own.
struct Char {
  P property;
  bool pictographic;
};

Char char_at(char32_t c) {
  const std::uint8_t v = table_value(c);
  return {static_cast<P>(v & 0x0F), (v & detail::PICTOGRAPHIC_BIT) != 0};
}

bool is_control_like(P p) { return p == P::Control || p == P::CR || p == P::LF; }

// What the rules need to know of the cluster so far besides its last character.
struct State {
  // The cluster ends with Extended_Pictographic Extend* (GB11, before ZWJ).
  bool pictographic_run = false;
  // ... with Extended_Pictographic Extend* ZWJ (GB11, before the next one).
  bool joiner_after_pictographic = false;
  // Regional indicators at the end of the cluster (GB12, GB13).
  std::size_t regional = 0;

  void take(Char c) {
    if (c.pictographic) {
      pictographic_run = true;
      joiner_after_pictographic = false;
    } else if (c.property == P::Extend) {
      joiner_after_pictographic = false;
    } else if (c.property == P::ZWJ) {
      joiner_after_pictographic = pictographic_run;
      pictographic_run = false;
    } else {
      pictographic_run = joiner_after_pictographic = false;
    }
    regional = c.property == P::RegionalIndicator ? regional + 1 : 0;
  }
};

// Whether there is a boundary between `before` and `after` (GB3-GB999).
bool breaks_between(Char before, Char after, const State& state) {
  const P a = before.property, b = after.property;
  if (a == P::CR && b == P::LF) return false;                            // GB3
  if (is_control_like(a) || is_control_like(b)) return true;             // GB4, GB5
  if (a == P::L && (b == P::L || b == P::V || b == P::LV || b == P::LVT)) return false;  // GB6
  if ((a == P::LV || a == P::V) && (b == P::V || b == P::T)) return false;               // GB7
  if ((a == P::LVT || a == P::T) && b == P::T) return false;                             // GB8
  if (b == P::Extend || b == P::ZWJ) return false;                       // GB9
  if (b == P::SpacingMark) return false;                                 // GB9a
  if (a == P::Prepend) return false;                                     // GB9b
  if (a == P::ZWJ && after.pictographic && state.joiner_after_pictographic) return false;  // GB11
  if (a == P::RegionalIndicator && b == P::RegionalIndicator && state.regional % 2 == 1) return false;  // GB12, GB13
  return true;                                                           // GB999
}

}  // namespace

BreakProperty break_property(char32_t c) { return char_at(c).property; }

bool is_extended_pictographic(char32_t c) { return char_at(c).pictographic; }

std::string_view unicode_version() { return detail::BREAK_TABLE_VERSION; }

std::size_t next_boundary(std::string_view text, std::size_t start) {
  if (start >= text.size()) return text.size();
  char32_t c;
  std::size_t i = start + utf8::decode(text, start, c);
  Char before = char_at(c);
  State state;
  state.take(before);
  while (i < text.size()) {
    const std::size_t n = utf8::decode(text, i, c);
    const Char after = char_at(c);
    if (breaks_between(before, after, state)) return i;
    state.take(after);
    before = after;
    i += n;
  }
  return text.size();
}

std::vector<std::size_t> grapheme_breaks(std::string_view text) {
  std::vector<std::size_t> out;
  if (text.empty()) return out;
  out.push_back(0);
  for (std::size_t i = 0; i < text.size();) {
    i = next_boundary(text, i);
    out.push_back(i);
  }
  return out;
}

std::size_t grapheme_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i = next_boundary(text, i)) ++n;
  return n;
}

}  // namespace vorn::unicode_graphemes
