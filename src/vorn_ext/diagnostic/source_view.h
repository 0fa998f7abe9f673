#pragma once
// vorn_ext::diagnostic, the source view: source text syntax-highlighted under
// a line-number gutter, with every occurrence of a search text marked ("black
// on yellow") and the number of each line holding one in "bold yellow" (other
// numbers and the separator "│", "|" on an ASCII console, in "dim"). Long
// lines wrap onto continuation rows under a blank gutter field; every row is
// exactly the width.
//
// Source lines: one final "\n" (and then one "\r") is dropped, the rest is
// split at "\n" and each line loses one final "\r"; empty code has no lines.
// Control characters of the code (all but tab) are drawn as visible symbols.
// The search compares ASCII letters without regard to case and everything
// else exactly, with a plain substring search: no pattern, linear in the line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"

namespace vorn_ext::diagnostic {

// `line` with each tab turned into spaces up to the next stop of `tab_size`
// cells (a wide character counts 2); a tab size of 0 drops the tabs.
std::string expand_tabs(std::string_view line, std::size_t tab_size);

class SourceView final : public vorn::Renderable {
 public:
  // The code and the language name or extension ("" passes none).
  SourceView(std::string code, std::string language);

  // Builder step: the number shown for the first line (0 is read as 1).
  SourceView start_line(std::size_t number) &&;
  void set_start_line(std::size_t number) { start_line_ = number == 0 ? 1 : number; }
  // The search text; an empty one is no search.
  void set_search(std::optional<std::string> search);

  std::string code;
  std::string language;
  bool line_numbers = true;
  std::optional<std::string> theme;  // the code highlighter's theme; none: its default
  std::size_t tab_size = 4;

  std::size_t first_line() const { return start_line_; }
  const std::optional<std::string>& search() const { return search_; }

  // The byte ranges (start, end exclusive) of the search's occurrences in
  // `line`, left to right, never overlapping; empty without a search.
  std::vector<std::pair<std::size_t, std::size_t>> match_ranges(std::string_view line) const;
  // (line number, occurrences) of each source line holding one, in order;
  // counted on the tab-expanded lines.
  std::vector<std::pair<std::size_t, std::size_t>> matches() const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The same segments a source line at a time; a long code's first lines go
  // out before the rest is highlighted.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  // Minimum the gutter plus 1, maximum the gutter plus the widest line, both
  // capped at the options' width; the minimum never passes the maximum (empty
  // code gives the gutter alone for both).
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  struct RowLayout;
  // The first `count` source lines highlighted, as within the whole code.
  std::vector<vorn::Text> highlighted_lines(const vorn::Console& console, const std::vector<std::string_view>& lines,
                                            std::size_t count) const;
  RowLayout row_layout(const vorn::Console& console, const vorn::ConsoleOptions& options, std::size_t line_count) const;
  // The rows of source line `index` (highlighted as `text`) appended, each
  // but the very first led by a newline segment. With a `sink`, what gathers
  // in `out` goes to it row by row, so that a long line of many rows (and
  // matches) is never held whole as segments.
  void append_rows(const vorn::Console& console, const RowLayout& layout, std::size_t index, vorn::Text& text,
                   std::vector<vorn::Segment>& out, vorn::SegmentSink* sink = nullptr) const;

  std::size_t start_line_ = 1;
  std::optional<std::string> search_;
};

}  // namespace vorn_ext::diagnostic
