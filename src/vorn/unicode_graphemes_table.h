// The generated data behind vorn::unicode_graphemes (made by
// tools/gen_unicode_graphemes.py into unicode_graphemes_table.cpp): sorted,
// non-overlapping inclusive ranges of code points, each with its
// Grapheme_Cluster_Break value in the low four bits (the order of
// BreakProperty) and bit 4 set for Extended_Pictographic. A code point in no
// range is Other.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vorn::unicode_graphemes::detail {

struct BreakRange {
  std::uint32_t first;
  std::uint32_t last;  // inclusive
  std::uint8_t value;
};

inline constexpr std::uint8_t PICTOGRAPHIC_BIT = 0x10;

extern const std::span<const BreakRange> BREAK_RANGES;
// The Unicode version the data comes from ("15.0.0").
extern const std::string_view BREAK_TABLE_VERSION;

}  // namespace vorn::unicode_graphemes::detail
