// The diff block renderer: blocks of display rows (already cut into hunks)
// drawn as lines of segments, unified (one column, both line numbers in the
// gutter) or side by side (old left, new right); their measure; word emphasis
// of replaced lines; and the diff and test styles resolved against a console.
//
// Every function is pure: it reads the console only for its theme and its
// ASCII-only flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/segment.h"
#include "vorn/text.h"

namespace vorn {
class Console;
}
namespace vorn_ext::diagnostic {
enum class Level : std::uint8_t;
}

namespace vorn_ext::diff {

// The style of one of the twelve diff and test style names ("diff.added",
// "test.failed", ...): the console theme's when it holds the name, else the
// built-in default; the empty style for an unknown name.
vorn::Style style(const vorn::Console& console, std::string_view name);

enum class DiffLayout : uint8_t { Unified = 0, SideBySide = 1 };

enum class RowKind : uint8_t { Context = 0, Removed = 1, Added = 2, RestyledOld = 3, RestyledNew = 4 };

// A span of a highlighted row read in place: byte offsets within the row's
// text and the style over them.
struct ViewSpan {
  std::size_t start = 0, end = 0;
  const vorn::StyleType* style = nullptr;
};

struct Row {
  std::optional<std::size_t> old_number;  // 1-based
  std::optional<std::size_t> new_number;
  vorn::Text text;  // without line terminator
  // When not empty, the row's text read in place instead of `text` (left
  // empty): printable ASCII only, so it is its own plain text unchanged;
  // unless `highlighted`.
  std::string_view view;
  // A highlighted line read in place: `view` is any text without a control
  // code (a text keeps it as it is), `view_spans` its spans, each non-empty,
  // within it and on whole characters, in the highlighter's order. The text
  // the row stands for is `view` with each span stylized in turn.
  bool highlighted = false;
  std::span<const ViewSpan> view_spans;
  std::vector<std::pair<std::size_t, std::size_t>> emphasis;  // byte ranges of the plain text
  std::vector<std::pair<diagnostic::Level, std::string>> annotations;
  std::optional<std::string> link;  // on the line-number cell
  bool no_newline = false;
  RowKind kind = RowKind::Context;
};

struct Block {
  std::vector<Row> rows;
  std::optional<std::string> header;  // drawn in "diff.hunk" before the rows
};

struct RenderOptions {
  std::optional<std::pair<std::string, std::string>> titles;  // old, new
  DiffLayout layout = DiffLayout::Unified;
  bool line_numbers = true;
  bool wrap = true;
  // Unified rows left whole, neither wrapped nor cut, for the terminal to
  // wrap (soft wrapping: the render options' overflow "ignore").
  bool whole = false;
};

// The drawing of the blocks at `width` cells (no lines at width 0). Lines
// hold no line-break segment. A width narrower than the gutter still gets the
// gutter and one content cell per line.
vorn::Lines render(const vorn::Console& console, const std::vector<Block>& blocks, const RenderOptions& options,
                   std::size_t width);
// The same drawing handed to `sink` line by line (lines joined by newline
// segments). A row of plain printable text that fits its width goes over as
// styled runs, without segments.
void render_stream(const vorn::Console& console, const std::vector<Block>& blocks, const RenderOptions& options,
                   std::size_t width, vorn::SegmentSink& sink);
// The drawing of render_stream made as it is handed over: the titles first,
// then each block's header and its rows in order, none held. The unified
// layout takes each row; side by side takes each pair of rows drawn beside
// each other (either may be null).
class RowStream {
 public:
  // `first` false when lines went to `sink` before: the stream's first line
  // then comes after a newline.
  RowStream(const vorn::Console& console, const RenderOptions& options, std::size_t width, std::size_t number_width,
            vorn::SegmentSink& sink, bool first = true);
  ~RowStream();
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;

  void header(const std::optional<std::string>& header);
  void row(const Row& row);
  void pair(const Row* left, const Row* right);
  // The block's header and rows, side by side paired as the whole drawing
  // pairs them.
  void block(const Block& block);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
// (minimum, maximum) cells of the drawing.
std::pair<std::size_t, std::size_t> measure(const std::vector<Block>& blocks, const RenderOptions& options);
// Pairs each run of removed rows with the added rows right after it and, where
// the unchanged words make up at least a fifth of both lines together, sets
// both rows' emphasis to their changed words.
void emphasize(std::vector<Row>& rows);
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
// The emphasis of one such pair: when the unchanged words make up at least a
// fifth of both lines together, both sides' changed words as byte ranges (and
// true); otherwise false, the ranges left as they were.
bool pair_emphasis(std::string_view removed, std::string_view added, Ranges& removed_ranges, Ranges& added_ranges);
// A row's plain text, read in place or from its text.
std::string_view row_plain(const Row& row);
// Decimal digits of the largest line number of any row (1 without numbers).
std::size_t number_width(const std::vector<Block>& blocks);
// `text` drawn on its own in `style` at `width`, cut with an ellipsis, one
// line per line break, trailing blanks trimmed.
vorn::Lines banner(std::string_view text, const vorn::Style& style, std::size_t width);
// The line without trailing blanks (a control segment stops the trimming),
// neighbours of equal style merged.
vorn::Line trim_end(vorn::Line line);
// The text laid out at `width` (1 when 0) over `base`: wrapped with "fold"
// when `wrap`, else cut with "…", and left whole on one line when `whole`;
// at least one line.
vorn::Lines wrap_text(const vorn::Console& console, const vorn::Text& text, const vorn::Style& base,
                      std::size_t width, bool wrap, bool whole = false);

}  // namespace vorn_ext::diff
