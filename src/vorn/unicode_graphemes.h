// vorn::unicode_graphemes: extended grapheme clusters, the user-perceived
// characters of a text (Unicode Standard Annex #29, rules GB1-GB13 and
// GB999): CR LF stays together, controls stand alone, marks, joiners,
// spacing marks and prepended characters join their neighbours, Hangul
// syllable sequences and emoji joined by a zero width joiner form one
// cluster, and regional indicators pair into flags.
//
// The properties come from tables generated from the Unicode Character
// Database (tools/gen_unicode_graphemes.py). This is about where a character
// ends, not how wide it is: cell widths are vorn::cells'.
//
// Strings are UTF-8 and offsets are byte offsets; a malformed byte counts as
// one character of its own (property Other), as in vorn::utf8::decode. Pure
// functions over constant tables, safe from any thread; linear in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::unicode_graphemes {

enum class BreakProperty : std::uint8_t {
  Other, CR, LF, Control, Extend, ZWJ, RegionalIndicator, Prepend, SpacingMark, L, V, T, LV, LVT
};

// The Grapheme_Cluster_Break property of a code point.
BreakProperty break_property(char32_t c);
// Whether a code point is Extended_Pictographic.
bool is_extended_pictographic(char32_t c);
// The Unicode version of the tables ("15.0.0").
std::string_view unicode_version();

// The end of the cluster that starts at byte `start`, which must be a cluster
// boundary (0, or an end this function returned); text.size() at the end.
std::size_t next_boundary(std::string_view text, std::size_t start);

// Every cluster boundary of the text in increasing order: 0, the end of each
// cluster, the last being text.size(). An empty text has none.
std::vector<std::size_t> grapheme_breaks(std::string_view text);

// The number of clusters in the text.
std::size_t grapheme_count(std::string_view text);

}  // namespace vorn::unicode_graphemes
