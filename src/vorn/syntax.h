// vorn::syntax: the renderable for source code.
//
// A `Syntax` holds a piece of code, the name of its language and the options
// that say how it is shown: theme, line numbers, a line range, highlighted
// lines, a code width, tab size, word wrap, a background colour, indent guides,
// padding and extra styled ranges. Colouring goes through a `CodeHighlighter`
// (vorn/protocol.h), chosen in this order: the renderable's own, the console's
// code highlighting setting, the built-in GrammarHighlighter
// (vorn/syntax/grammar_adapter.h). The theme follows the same order and ends at
// the chosen highlighter's default theme. An unknown theme is retried once with
// that default; any other highlighting failure shows the code unhighlighted.
// Nothing here reports an error.
//
// Spans handed back by a highlighter are checked before use: empty, reversed,
// overlapping, out-of-order, past-the-end and character-splitting spans are
// dropped one by one, and links are removed from every style.
//
// A Syntax is a plain value; the highlighter it may hold is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/color.h"
#include "vorn/measure.h"
#include "vorn/padding.h"
#include "vorn/protocol/highlight.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn::syntax {

// A place in the code: line counted from 1, column from 0, in characters.
struct Position {
  std::int64_t line = 1;
  std::int64_t column = 0;

  bool operator==(const Position&) const = default;
};

// One extra style over [start, end) of the code.
struct StylizedRange {
  StyleType style;
  Position start;
  Position end;
  // Beneath the existing styles when set, on top otherwise.
  bool style_before = false;

  bool operator==(const StylizedRange&) const = default;
};

// Lines of the code to show, counted from 1 whatever the start line is, end
// inclusive. An unset start, or 0, is the first line; an unset end is the last.
// A negative end shows only the start line; an end of 0 shows nothing.
struct LineRange {
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> end;

  bool operator==(const LineRange&) const = default;
};

class Syntax final : public Renderable {
 public:
  // The code as given and its language (an empty name means none); every other
  // option at its default.
  Syntax(std::string code, std::string_view language);
  static Syntax create(std::string code, std::string_view language) {
    return Syntax(std::move(code), language);
  }

  // Builder steps. with_theme keeps an empty name as an empty name.
  Syntax with_theme(std::string name) &&;
  Syntax with_theme(std::string name) const&;
  // Replaces the renderable's own highlighter.
  Syntax with_highlighter(std::shared_ptr<const CodeHighlighter> engine) &&;
  Syntax with_highlighter(std::shared_ptr<const CodeHighlighter> engine) const&;

  // ---- Highlighting (read-only; the console is optional where it is a pointer) ----

  // The code with tabs expanded to `tab_size` columns (counted in characters;
  // tab size 0 drops tabs), one carriage return at the very end removed, and
  // every other "\r\n" or "\r" turned into "\n".
  std::string process_code() const;
  // The highlighter and theme name in use (see the file comment).
  std::pair<std::shared_ptr<const CodeHighlighter>, std::string> engine_and_theme(
      const Console* console) const;
  // The highlighter's answer for `code`: one line per piece of the code split
  // at "\n", spans checked, links removed. Empty (no background, null default
  // style, plain lines) when highlighting failed.
  HighlightedCode highlighted(std::string_view code, const Console* console) const;
  // The code as a Text styled by `highlighted`. With a range, lines before its
  // start carry no styles and the text stops after its end line. Then the
  // background colour span and the styled ranges are added.
  Text highlighted_text(std::string_view code, const HighlightedCode& highlighted,
                        const std::optional<LineRange>& range) const;
  // The text ready for drawing: ends in "\n"; base style, tab size, no-wrap and
  // justify set.
  Text highlight_range(const std::optional<LineRange>& range, const Console* console) const;
  // The whole code as a Text (no newline added); the theme background, if any,
  // as its base style.
  Text highlight_text(const Console* console) const;
  // highlight_text's text handed to `part` a few hundred lines at a time:
  // whole lines, each part but the last ending with its line break; the parts
  // joined are that text (in one part when styled ranges need the whole).
  void highlight_parts(const Console* console, const std::function<void(Text)>& part) const;
  Text highlight() const { return highlight_text(nullptr); }
  Text highlight_for(const Console& console) const { return highlight_text(&console); }
  // The style of a token type ("Text", "Comment", ...) in the theme in use; an
  // unknown theme asks for the highlighter's default; the null style when the
  // highlighter has none.
  Style token_style(const Console* console, std::string_view token) const;
  // The colour of line numbers: the "Text" colour blended toward the
  // background by `blend` (0 keeps the background), as "#rrggbb"; "default"
  // when either colour has no RGB value.
  Color line_numbers_color(double blend, const Console* console,
                           const Style& background_style) const;
  // Width of the gutter's number column: 0 without line numbers, otherwise the
  // digits (and sign) of the largest line number plus 2. Lines ended by "\n",
  // "\r\n" or a lone "\r" all count.
  std::size_t numbers_column_width() const;
  // The theme background under the `background_color` option.
  Style base_style(const HighlightedCode& highlighted) const;

  // ---- Renderable ----

  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // The same output; code drawn straight from the highlighter's spans goes to
  // the sink a line at a time, as runs.
  void vorn_render_stream(const Console& console, const ConsoleOptions& options,
                          SegmentSink& sink) const override;
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;
  // vorn_render split into lines (Segment::split_lines of it); padded code is
  // drawn as lines, without joining and splitting them again.
  Lines render_lines(const Console& console, const ConsoleOptions& options) const;
  // render_lines's lines handed to `line` one at a time; padded code is padded
  // as its rows are made, so that no more than a part of it is held.
  void for_each_line(const Console& console, const ConsoleOptions& options,
                     const std::function<void(Line&)>& line) const;
  // A row as its text in styled runs, the styles staying where they are
  // until it returns.
  using RowRuns = std::function<void(std::string_view, std::span<const StyledRun>)>;
  // The same lines in order, those of padded code drawn straight from the
  // highlighter's spans (printable ASCII that fits) and the padding's rows of
  // blanks handed to `runs` instead: each as the text and runs its line of
  // segments holds, without the line.
  void for_each_line(const Console& console, const ConsoleOptions& options,
                     const std::function<void(Line&)>& line, const RowRuns& runs) const;

  // ---- Options ----

  std::string code;
  std::optional<std::string> language;
  std::optional<std::string> theme;
  std::shared_ptr<const CodeHighlighter> highlighter;
  bool line_numbers = false;
  std::int64_t start_line = 1;
  std::optional<LineRange> line_range;
  // Displayed line numbers (counted from start_line) marked in the gutter.
  std::set<std::int64_t> highlight_lines;
  std::optional<std::size_t> code_width;
  std::size_t tab_size = 4;
  bool word_wrap = false;
  std::optional<std::string> background_color;
  bool indent_guides = false;
  PaddingSizes padding;
  std::vector<StylizedRange> stylized_ranges;
  // The bytes of code of this language the caller is to colour in all, this
  // code among them (a patch's hunks are coloured one by one), when it knows
  // more than this code: a hint for the highlighter, which colours alike
  // whatever it is.
  std::size_t expected_text = 0;

 private:
  // vorn_render; with a sink, a layout that can be streamed is handed to it
  // instead (`streamed` set, nothing returned).
  // With `rows`, padded code may be handed to it as split lines instead
  // (`streamed` set, nothing returned), and with `row_runs` too, the lines
  // drawn straight from the spans to that as runs.
  std::vector<Segment> render_code(const Console& console, const ConsoleOptions& options,
                                   SegmentSink* sink, bool& streamed,
                                   const std::function<void(Line&)>* rows = nullptr,
                                   const RowRuns* row_runs = nullptr) const;
};

// A part of highlighted code in a small form: its text, and its spans in
// order, each with its style by number (HighlightParts::styles). Offsets are
// 32-bit.
struct PartRuns {
  struct Run {
    std::uint32_t start, end;
    std::uint32_t style;
  };
  std::string plain;
  std::vector<Run> runs;
};

// highlight_parts's texts taken one at a time, in order: the tokenizer's
// state goes on from one part to the next. The code is cleaned when made, so
// the syntax may go once this is made.
class HighlightParts {
 public:
  HighlightParts(const Syntax& syntax, const Console* console);
  ~HighlightParts();
  HighlightParts(const HighlightParts&) = delete;
  HighlightParts& operator=(const HighlightParts&) = delete;

  // The next part, or none past the last.
  std::optional<Text> next();
  // The next part in the small form (the text and spans next() would give,
  // not its base style), or false past the last. For code under 4 GiB.
  bool next_runs(PartRuns& part);
  // The styles of the parts' runs by number; a number keeps its style while
  // this lives.
  const std::vector<StyleType>& styles() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

namespace detail {
// How vorn_render lays out wrapped code without a gutter, a range or guides at
// `width`: one text for the whole code rather than a text per line
// (WholeText), or, over a theme background with no background option and no
// styled ranges, each line that is printable ASCII and fits drawn straight
// from the highlighter's spans (Direct). PerLine otherwise.
enum class CodeLayout { PerLine, WholeText, Direct };
CodeLayout code_layout(const Syntax& syntax, std::size_t width, const ConsoleOptions& options,
                       bool theme_background);
}  // namespace detail

// The cells of one line of code once its tabs are expanded as process_code
// expands them (stops every `tab_size` characters; 0 drops tabs).
std::size_t tabbed_cell_len(std::string_view line, std::size_t tab_size);

// Lines that are already rendered, as a renderable: its render joins a copy of
// them (join_lines) whatever the options; it measures (0, max_width).
class RenderedLines final : public Renderable {
 public:
  explicit RenderedLines(Lines lines) : lines(std::move(lines)) {}

  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  Lines lines;
};

// The lines as one list with an unstyled "\n" segment between neighbours; an
// empty last line is one empty segment. No lines give an empty list.
std::vector<Segment> join_lines(const Lines& lines);
std::vector<Segment> join_lines(Lines&& lines);

}  // namespace vorn::syntax
