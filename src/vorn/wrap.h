// vorn::wrap: the text layout steps between a Text and its lines of segments.
//
// Word-wrap break positions for a width in cells; the pieces (byte ranges of a
// text's `plain`) that become output lines; the styles of a render resolved once;
// spans handed to the pieces they overlap and each piece cut into segments by its
// spans; and each finished line trimmed, justified and truncated.
//
// Offsets are byte offsets into UTF-8 text on character boundaries, end
// exclusive; widths are terminal cells (vorn::cells::cell_len); character counts
// are counts of Unicode scalar values (a malformed byte counts as one). The
// character helpers themselves are in vorn/utf8.h.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "vorn/justify.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn::wrap {

// A byte range [start, end) of a text's `plain` that becomes one output line.
struct Piece {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const Piece&) const = default;
};

// The styles of one render: one resolved style per span of the text, in span
// order, and the line base style (the caller's base with the text's own style
// on top). Each style is resolved exactly once.
struct ResolvedStyles {
  std::vector<Style> spans;
  Style base;
};

// Answers, for a character index k counted from the start of the line's piece,
// whether that character lies inside one of the piece's spans (false past the
// end of the piece).
using CoverageTest = std::function<bool(std::size_t)>;

// Break positions for one line (no newlines) at `width` cells: ascending
// character indexes, never 0, at which a new output line starts. Words are runs
// of Unicode White_Space, non-space, White_Space; a word that does not fit starts
// a new line; a word wider than the width is folded at the width when `fold` is
// set, else left whole. A line of white space only has no breaks.
std::vector<std::size_t> divide_line(std::string_view line, std::size_t width, bool fold);

// Appends to `out` the pieces of the line [start, end) of `plain` for the break
// positions `breaks` (character indexes from `start`, ascending): [start, b1),
// [b1, b2), ..., [bn, end). A break at or past the end of the line maps to `end`.
void wrapped_ranges(std::string_view plain, std::size_t start, std::size_t end,
                    const std::vector<std::size_t>& breaks, std::vector<Piece>& out);

// Resolves every span style and the line base style of `text` for one render.
ResolvedStyles resolve_styles(const Text& text, const StyleResolver& resolve,
                              const Style& base);

// For each piece (ascending, non-overlapping), the ascending indexes of the spans
// that overlap it. An empty span goes to the only piece when there is exactly
// one; inverted spans go nowhere.
std::vector<std::vector<std::size_t>> assign_spans(const std::vector<Span>& spans,
                                                   const std::vector<Piece>& pieces);

// The segments of the piece [start, end) of `text`: one per run over which the
// set of covering spans (of `span_indexes`) does not change, each styled with
// `base` and the covering span styles on top in index order. Empty for an empty
// piece. Every segment has a style and is not a control segment.
Line line_segments(const Text& text, const std::vector<Style>& span_styles, std::size_t start,
                   std::size_t end, const Style& base,
                   const std::vector<std::size_t>& span_indexes);

// Appends `segment` to `line`, merged into the last segment when `merge` is set,
// that segment is not a control segment and both styles are equal.
void push_joined(Line& line, Segment segment, bool merge);

// The line aligned to `width` cells with padding in `base`: Left pads after,
// Center around (the odd cell to the right), Right before, after Center and
// Right have removed trailing white space and truncated. Full widens the spaces
// between words (extra spaces from the rightmost gap leftwards), but returns the
// last line of a paragraph unchanged. Padding merges into a neighbouring segment
// when `covered` says the neighbouring character lies in no span.
Line justify_line(Line line, std::size_t width, Justify justify, Overflow overflow,
                  const Style& base, bool last_line, const CoverageTest& covered);

// The line cut to at most `width` cells; with Ellipsis cut one cell shorter and
// ending in "…" in the style of the first segment cut away. At width 0 the
// result is empty, ellipsis or not.
Line truncate_line(Line line, std::size_t width, Overflow overflow);

// Removes `count` characters from the end of the line, dropping segments that
// become empty.
void right_crop_line(Line& line, std::size_t count);

namespace detail {

// Number of characters of a line's segment texts.
std::size_t line_chars(const Line& line);
// Number of Python-whitespace characters at the end of a line, across segments.
std::size_t trailing_space_chars(const Line& line);

}  // namespace detail

}  // namespace vorn::wrap
