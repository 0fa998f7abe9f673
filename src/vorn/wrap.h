// vorn::wrap: the text layout steps between a Text and its lines of segments.
//
// Word-wrap break positions for a width in cells; the pieces (byte ranges of a
// text's `plain`) that become output lines; the styles of a render resolved once;
// the pieces cut into segments by their spans; and each finished line trimmed,
// justified and truncated.
//
// Offsets are byte offsets into UTF-8 text on character boundaries, end
// exclusive; widths are terminal cells (vorn::cells::cell_len); character counts
// are counts of Unicode scalar values (a malformed byte counts as one). The
// character helpers themselves are in vorn/utf8.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vorn/cells.h"
#include "vorn/justify.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/utf8.h"

namespace vorn::wrap {

// A byte range [start, end) of a text's `plain` that becomes one output line.
struct Piece {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const Piece&) const = default;
};

// The resolved style of each span of a text, by span index: one style a
// span, or the styles a text's spans have and each span's place among them.
class SpanStyles {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a caller's list of one style a span, as it is.
  SpanStyles(const std::vector<Style>& styles) : styles_(&styles) {}
  SpanStyles(const std::vector<Style>& styles, const std::vector<std::uint32_t>& places)
      : styles_(&styles), places_(&places) {}
  std::size_t size() const { return places_ ? places_->size() : styles_->size(); }
  const Style& operator[](std::size_t k) const { return places_ ? (*styles_)[(*places_)[k]] : (*styles_)[k]; }

 private:
  const std::vector<Style>* styles_;
  const std::vector<std::uint32_t>* places_ = nullptr;
};

// The styles of one render: one resolved style per span of the text, in span
// order, and the line base style (the caller's base with the text's own style
// on top). Each style is resolved exactly once. With `places` set (by
// resolve_shared_styles), span k's style is spans[places[k]] instead.
struct ResolvedStyles {
  std::vector<Style> spans;
  Style base;
  std::vector<std::uint32_t> places;
  SpanStyles by_span() const { return places.empty() ? SpanStyles(spans) : SpanStyles(spans, places); }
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

// divide_line's break positions found one at a time, so that a long line is
// laid out a piece at a time and never holds a list of them.
class LineDivider {
 public:
  static constexpr std::size_t END = static_cast<std::size_t>(-1);
  LineDivider(std::string_view line, std::size_t width, bool fold);
  // The same for a line the caller has found to be printable ASCII
  // (utf8::printable_ascii), which is not looked over again.
  struct PrintableAscii {};
  LineDivider(std::string_view line, std::size_t width, bool fold, PrintableAscii);
  // The next break position; END after the last.
  std::size_t next();

 private:
  std::size_t next_ascii();
  std::size_t next_general();

  std::string_view line_;
  std::size_t width_;
  long long limit_;
  bool fold_;
  bool ascii_ = false;
  bool done_ = false;
  long long offset_ = 0;
  std::size_t i_ = 0;      // byte position
  std::size_t chars_ = 0;  // character index of i_
  // A printable ASCII word folded every `width` bytes: the folds still to
  // place, the start of the next and the word's length with its spaces.
  std::size_t folds_ = 0;
  std::size_t fold_start_ = 0;
  std::size_t fold_index_ = 0;
  long long fold_whole_ = 0;
  // Any other folded word: its pieces, and the character index of the next.
  std::optional<cells::CellChunks> chunks_;
  std::string_view word_;
  std::size_t chunk_char_ = 0;
  std::size_t chunk_start_ = 0, chunk_end_ = 0;
  bool chunk_seen_ = false;
};

// Appends to `out` the pieces of the line [start, end) of `plain` for the break
// positions `breaks` (character indexes from `start`, ascending): [start, b1),
// [b1, b2), ..., [bn, end). A break at or past the end of the line maps to `end`.
void wrapped_ranges(std::string_view plain, std::size_t start, std::size_t end,
                    const std::vector<std::size_t>& breaks, std::vector<Piece>& out);

// Resolves every span style and the line base style of `text` for one render.
ResolvedStyles resolve_styles(const Text& text, const StyleResolver& resolve,
                              const Style& base);
// The same, but a span whose style equals the one before it shares that
// style instead of holding a copy: a text of many spans of few styles then
// holds a small index a span.
ResolvedStyles resolve_shared_styles(const Text& text, const StyleResolver& resolve,
                                     const Style& base);

// The segments of the pieces of one text, cut where the set of covering spans
// changes, each styled with `base` and the covering span styles on top in index
// order (a later span wins). Pieces come one after another, ascending and not
// overlapping; the walk over the span boundaries carries the covering spans and
// their combined style from one boundary to the next and from piece to piece, so
// its cost follows the number of boundaries and segments, however many spans
// are open at once and however many pieces a span covers. An empty span splits
// its piece at its offset only when the text renders as one piece (`one_piece`);
// inverted spans, and spans without a resolved style, add nothing.
class SegmentWalk {
 public:
  SegmentWalk(const Text& text, SpanStyles span_styles, const Style& base, bool one_piece);

  // The segments of the next piece [start, end): empty for an empty piece;
  // every segment has a style and is not a control segment.
  Line next(std::size_t start, std::size_t end);
  // The first part of what next(start, end) gives: its segments up to where
  // the walk cuts one anyway (on a character) once they number `most` or
  // more, so that a long piece is made a part at a time. `to` is where the
  // part ends; next_part(to, end, ...) goes on with the rest (none when `to`
  // is `end`). `covered` then tells only of the part.
  Line next_part(std::size_t start, std::size_t end, std::size_t most, std::size_t& to);

  // Whether byte `at` of the piece last returned lies inside a span.
  bool covered(std::size_t at) const;

  // Where span `index` enters (or, `leaving`, leaves) the text; ordered as
  // the walk meets them: by offset, entries first, then by span.
  struct Event {
    std::size_t offset;
    bool leaving;
    std::size_t index;
    bool operator<(const Event& other) const;
  };

 private:

  void apply(const Event& event);
  void emit(Line& out, std::size_t to);
  // The next event in the walk's order (there is one when `ahead_` > 0).
  Event peek() const;
  // Moves `k` past the spans in order that the walk leaves out.
  void skip_unwalked(std::size_t& k) const;

  const std::string& plain_;
  SpanStyles span_styles_;
  const Style& base_;
  std::vector<Event> events_;
  std::size_t next_event_ = 0;
  // Spans in order (each starting and ending no earlier than the one before)
  // are walked where they are, entries and exits side by side, with no list
  // of events: the next span to enter and the next to leave.
  const std::vector<Span>* in_order_ = nullptr;
  std::size_t in_order_count_ = 0;
  bool one_piece_ = false;
  std::size_t entering_ = 0;
  std::size_t leaving_ = 0;
  std::size_t ahead_ = 0;  // events not yet walked
  // The covering spans' indexes in ascending order while there are few of
  // them; their styles are combined in that order when a segment needs them.
  std::vector<std::size_t> covering_list_;
  // Once many spans cover one position: the covering spans' styles combined in
  // index order by a binary tree over the span indexes whose leaves hold the
  // styles of covering spans (the null style otherwise) and whose inner nodes
  // combine their two children. Built then and kept for the rest of the walk.
  std::vector<Style> tree_;
  std::size_t leaves_ = 0;
  std::size_t span_count_ = 0;
  std::vector<bool> active_;  // per span index: covering the walk's position
  std::size_t covering_ = 0;
  Style combined_;
  bool combined_stale_ = false;
  std::size_t pos_ = 0;
  std::vector<Piece> covered_runs_;  // of the piece last returned
};

// The lines of the text whose characters are `plain` as
// for_each_laid_out_line lays them with overflow Ignore (each line between
// newlines as `walk` draws it, nothing wrapped, trimmed or cut), joined and
// handed to `sink` as JoinedLines hands them on, but a long line a part of
// many segments at a time (SegmentWalk::next_part), so that its segments are
// never all held. `walk` is made with `one_piece` telling whether `plain`
// has no newline.
void write_unwrapped_lines(const std::string& plain, SegmentWalk& walk, SegmentSink& sink);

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


// The lines of a text whose characters are `plain`, laid out as its render
// lays them: each line between newlines as it is, or divided by word wrapping
// at `width`; the segments of each piece from the walk that
// `make_walk(one_piece)` makes once the first line's first piece is known (one with
// SegmentWalk's `next` and `covered`, `one_piece` telling whether the text
// renders as one piece); each line trimmed of the white space that overflows,
// justified over `base` and truncated, and handed to `on_line` as it is made.
template <typename MakeWalk, typename OnLine>
void for_each_laid_out_line(const std::string& plain, const Style& base, std::optional<std::size_t> width,
                            Justify justify, Overflow overflow, bool no_wrap, MakeWalk&& make_walk,
                            OnLine&& on_line) {
  const bool wrapping = width.has_value() && !no_wrap && overflow != Overflow::Ignore;
  const bool fold = overflow == Overflow::Fold;
  // The walk is made when the first line's first piece is known, telling
  // whether the text renders as one piece.
  std::optional<std::invoke_result_t<MakeWalk&, bool>> walk;
  auto lay = [&](const Piece piece, bool last) {
    Line line = walk->next(piece.start, piece.end);
    if (!width || overflow == Overflow::Ignore) {
      on_line(std::move(line));
      return;
    }
    if (wrapping) {
      // The white space at the end that overflows goes, counted in cells: by
      // a count of characters the space after wide characters stayed, and
      // the truncation then took the last visible character in its place.
      if (const std::size_t trailing = detail::trailing_space_chars(line); trailing != 0) {
        const std::size_t cells = line_cell_length(line);
        if (cells > *width) right_crop_line(line, std::min(trailing, cells - *width));
      }
    }
    if (justify != Justify::Default) {
      const std::string_view piece_text(plain.data() + piece.start, piece.end - piece.start);
      const CoverageTest covered = [&walk, piece_text, start = piece.start](std::size_t k) {
        const std::size_t local = text::char_to_byte(piece_text, k);
        return local < piece_text.size() && walk->covered(start + local);
      };
      line = justify_line(std::move(line), *width, justify, overflow, base, last, covered);
    }
    on_line(truncate_line(std::move(line), *width, overflow));
  };

  // Each line between newlines as it is, or divided by wrapping a piece at a
  // time: a piece is laid out once the next one's start is known, so that a
  // long line holds no range for each of its pieces.
  for (std::size_t start = 0;;) {
    const std::size_t nl = plain.find('\n', start);
    const std::size_t end = nl == std::string::npos ? plain.size() : nl;
    std::size_t piece_start = start;
    if (wrapping) {
      LineDivider divider(std::string_view(plain.data() + start, end - start), *width, fold);
      std::size_t pos = start;
      std::size_t chars = 0;
      char32_t c;
      for (std::size_t b = divider.next(); b != LineDivider::END; b = divider.next()) {
        while (chars < b && pos < end) {
          pos += utf8::decode(plain, pos, c);
          ++chars;
        }
        pos = std::min(pos, end);
        if (!walk) walk.emplace(make_walk(false));
        lay(Piece{piece_start, pos}, false);
        piece_start = pos;
      }
    }
    if (!walk) walk.emplace(make_walk(nl == std::string::npos));
    lay(Piece{piece_start, end}, true);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

}  // namespace vorn::wrap
