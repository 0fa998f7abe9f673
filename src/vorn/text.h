// vorn::text: styled text.
//
// A Text is a UTF-8 `plain` string, a list of Spans that lay styles over byte
// ranges of it, a base style under the whole text, and the layout wishes that
// travel with it (justify, overflow, no-wrap, tab size). It is a plain value:
// copying it copies the string, every span and the base style.
//
// Offsets are byte offsets into `plain`, end exclusive, never character counts.
// Every offset or amount handed to a Text is clamped to the length of `plain` and
// moved onto a character boundary, so no input can slice a UTF-8 character or run
// past the end (a start, cut or amount moves to the start of the character it
// falls in; a span end moves to the end of that character).
//
// Spans are kept in insertion order, may overlap, and later spans lie on top of
// earlier ones when rendered. Style names in spans stay names until the text is
// rendered, when a StyleResolver turns them into styles.
//
// Whitespace and line boundaries follow Python's str exactly (is_python_space,
// python_splitlines).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/justify.h"
#include "vorn/measure.h"
#include "vorn/result.h"
#include "vorn/segment.h"
#include "vorn/style.h"

namespace vorn {

// A style laid over the bytes [start, end) of a text's `plain`.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  StyleType style;

  bool operator==(const Span&) const = default;
};

// The failure of a text operation that refuses its argument.
struct TextError {
  std::string message;

  bool operator==(const TextError&) const = default;
};

// Turns a span's or a text's StyleType into a Style: a style value as it is, a
// name through the theme in use (the null style when nothing matches).
using StyleResolver = std::function<Style(const StyleType&)>;

class Text {
 public:
  // An empty text: no spans, the null style, no layout settings.
  Text() = default;
  // The string with control codes removed (strip_control_codes), no spans, the
  // null base style, and no layout settings.
  explicit Text(std::string_view plain);
  explicit Text(std::string&& plain);
  explicit Text(const char* plain) : Text(std::string_view(plain)) {}
  // As the constructor, with the given base style (a name stays a name).
  static Text styled(std::string_view plain, StyleType style);

  // An empty text with no spans and this text's base style and layout settings.
  Text blank_copy() const;

  const std::string& plain() const { return plain_; }
  const std::vector<Span>& spans() const { return spans_; }
  const StyleType& style() const { return style_; }
  std::optional<std::size_t> tab_size() const { return tab_size_; }
  std::optional<bool> no_wrap() const { return no_wrap_; }
  std::optional<Overflow> overflow() const { return overflow_; }
  std::optional<Justify> justify() const { return justify_; }

  void set_tab_size(std::optional<std::size_t> tab_size) { tab_size_ = tab_size; }
  void set_no_wrap(std::optional<bool> no_wrap) { no_wrap_ = no_wrap; }
  void set_overflow(std::optional<Overflow> overflow) { overflow_ = overflow; }
  void set_justify(std::optional<Justify> justify) { justify_ = justify; }

  // ---- Editing (in place) ----

  // Appends `text` with control codes removed. With a style that is not falsy,
  // adds a span over the appended bytes, even when they are empty.
  Text& append(std::string_view text);
  Text& append(std::string_view text, const StyleType& style);

  // Appends another text's plain unchanged; a span of its base style over the
  // appended range unless that style is the null style (a name, even empty,
  // counts); then its spans, shifted. Its layout settings are not taken.
  Text& append_text(const Text& other);

  // A new text: this text (the separator) as a blank copy, with the items
  // appended in order by append_text and this separator appended between
  // neighbours. An empty separator is never appended.
  Text join(std::span<const Text> items) const;

  // Adds a span (start, end, style) at the end of the list; the end is lowered
  // to the length of `plain`. Nothing when start >= end or the style is falsy.
  void stylize(const StyleType& style, std::size_t start, std::size_t end);
  // As stylize, but the span goes to the front, under every existing span.
  void stylize_before(const StyleType& style, std::size_t start, std::size_t end);

  void set_base_style(StyleType style) { style_ = std::move(style); }
  // Installs the spans as given, in order; only their offsets are clamped to
  // `plain` and moved onto character boundaries.
  void set_spans(std::vector<Span> spans);
  // Makes room for `count` spans in all, so that spans added one at a time up
  // to that number never move the list.
  void reserve_spans(std::size_t count) { spans_.reserve(count); }
  // Makes this text what Text(plain) makes (control codes removed, no spans,
  // the null base style, no layout settings), keeping the room its string
  // and span list had, for texts made one after another in the same place.
  void assign(std::string_view plain);

  // Replaces `plain` (control codes are not stripped). When neither string is a
  // prefix of the other, spans keep their character positions; then spans that
  // start at or past the new end are dropped and ends are clamped to it.
  void set_plain(std::string plain);

  // Inserts `count` copies of `ch` at the front, moving every span by the bytes
  // inserted. An invalid code point inserts U+FFFD.
  void pad_left(std::size_t count, char32_t ch = U' ');
  // Appends `count` copies of `ch`; spans are untouched.
  void pad_right(std::size_t count, char32_t ch = U' ');
  // pad_left then pad_right.
  void pad(std::size_t count, char32_t ch = U' ');

  // Fits the text to `max_width` cells. The overflow is the argument, else the
  // text's own. Ignore changes nothing. A wider text is cut to the width (with
  // Ellipsis one cell shorter and ending in "…"; at width 0 it becomes empty, a
  // line never exceeds its width); otherwise, with `pad`, it is padded with
  // spaces to exactly the width.
  void truncate(std::size_t max_width, std::optional<Overflow> overflow = std::nullopt,
                bool pad = false);

  // Removes `amount` bytes from the end (all when amount >= length), clipping
  // or dropping spans. A cut inside a character removes that whole character.
  void right_crop(std::size_t amount);

  // Removes trailing Python whitespace (is_python_space).
  void rstrip();

  // ---- Tabs and indentation ----

  // Replaces every tab by spaces up to the next tab stop (in cells, restarting
  // on every line), keeping spans on the characters they covered. Tab size 0,
  // or no tab, changes nothing.
  void expand_tabs(std::size_t tab_size);

  // The indentation step: gcd of the even leading-space counts of the lines,
  // at least 1.
  std::size_t detect_indentation() const;

  // A copy in which each indentation level of each line starts with `guide`
  // (followed by step - 1 spaces) laid in `guide_style`; blank lines take the
  // guides of the next non-blank line (in a run of blank lines too long for the
  // guides it would repeat, only its last lines do: a run adds at most 1024 bytes
  // plus twice its own and that line's indentation bytes, so the copy stays
  // linear in the text). The step is `indent_size`, else detect_indentation.
  Text with_indent_guides(std::optional<std::size_t> indent_size, std::string_view guide,
                          const StyleType& guide_style) const;

  // ---- Splitting and dividing ----

  // The parts between 0, the offsets (in the given order) and the end: always
  // offsets.size() + 1 parts. Offsets past the end count as the end; offsets
  // that go backwards give empty parts. Each part copies the base style and
  // layout settings and carries the spans clipped to it.
  std::vector<Text> divide(std::span<const std::size_t> offsets) const;

  // The parts between occurrences of `separator` (left to right, no overlap).
  // With `include_separator` each part but the last ends with it; otherwise
  // the separators are dropped. Unless `allow_blank`, the empty part after a
  // final separator is removed. Refuses an empty separator with
  // "separator must not be empty".
  Result<std::vector<Text>, TextError> split(std::string_view separator,
                                             bool include_separator = false,
                                             bool allow_blank = false) const;

  // ---- Measuring ----

  // Width of `plain` in cells.
  std::size_t cell_len() const;
  // Widest word as minimum, widest line as maximum (measure_plain of `plain`).
  Measurement measurement() const;

  // ---- Rendering ----
  //
  // Every render leaves the text unchanged. `resolve` turns style names into
  // styles; `base` lies under everything. Without a width nothing is wrapped,
  // justified or truncated.

  // The core render: tabs expanded at `tab_size` (0 means 8), split at "\n",
  // wrapped to `width`, each line trimmed, justified and truncated.
  Lines render_lines_wrapped_tabs(const StyleResolver& resolve, const Style& base,
                                  std::optional<std::size_t> width, Justify justify,
                                  Overflow overflow, bool no_wrap, std::size_t tab_size) const;
  // render_lines_wrapped_tabs handed to `on_line` a line at a time, none of
  // them held: for texts too long to hold every drawn line of.
  void for_each_line_wrapped_tabs(const StyleResolver& resolve, const Style& base,
                                  std::optional<std::size_t> width, Justify justify,
                                  Overflow overflow, bool no_wrap, std::size_t tab_size,
                                  const std::function<void(Line&&)>& on_line) const;
  // As render_lines_wrapped_tabs with the text's own tab size.
  Lines render_lines_wrapped(const StyleResolver& resolve, const Style& base,
                             std::optional<std::size_t> width, Justify justify,
                             Overflow overflow, bool no_wrap) const;
  // As render_lines_wrapped_tabs with every setting taken from the text (unset
  // justify is Default, overflow Fold, no-wrap false, tab size 8).
  Lines render_lines(const StyleResolver& resolve, const Style& base,
                     std::optional<std::size_t> width) const;
  // render_lines without a width, joined with an unstyled "\n" segment between
  // lines and none after the last.
  std::vector<Segment> render(const StyleResolver& resolve, const Style& base) const;
  // render_lines_wrapped_tabs joined like render, but an empty last line is
  // represented by one empty segment.
  std::vector<Segment> render_joined_wrapped_tabs(const StyleResolver& resolve,
                                                  const Style& base,
                                                  std::optional<std::size_t> width,
                                                  Justify justify, Overflow overflow,
                                                  bool no_wrap, std::size_t tab_size) const;

  // What a console render of this text produces: the text's own justify,
  // overflow, no-wrap and tab size win over the given ones (unset: Default,
  // Fold, false, and `console_tab_size`, where 0 means 8). An empty text with
  // justify Default or Full gives one empty segment. Lines are wrapped to
  // `max_width` and joined as render_joined_wrapped_tabs does.
  std::vector<Segment> render_for_console(const StyleResolver& resolve, std::size_t max_width,
                                          Justify options_justify,
                                          std::optional<Overflow> options_overflow,
                                          std::optional<bool> options_no_wrap,
                                          std::size_t console_tab_size) const;

  // render_for_console handed to `sink` a line at a time (each line after the
  // first preceded by its newline segment), so that the render is never held
  // whole.
  void render_for_console_stream(const StyleResolver& resolve, std::size_t max_width,
                                 Justify options_justify,
                                 std::optional<Overflow> options_overflow,
                                 std::optional<bool> options_no_wrap,
                                 std::size_t console_tab_size, SegmentSink& sink) const;

  // A copy for printing inside other output: no layout settings, the null base
  // style, and the old base style (unless null or an empty name) as a span over
  // the whole text in front of every other span.
  Text printed_text() const;

  bool operator==(const Text&) const = default;

 private:
  friend class IndentGuides;

  // A span added in place at the end of the list (no copy of a whole span).
  void add_span(std::size_t start, std::size_t end, const StyleType& style) {
    Span& span = spans_.emplace_back();
    span.start = start;
    span.end = end;
    span.style = style;
  }

  std::string plain_;
  std::vector<Span> spans_;
  StyleType style_;
  std::optional<std::size_t> tab_size_;
  std::optional<bool> no_wrap_;
  std::optional<Overflow> overflow_;
  std::optional<Justify> justify_;
};

// Indent guides laid over lines handed over one at a time, as
// Text::with_indent_guides lays them over the lines of a text: each line with
// text gets its guides as soon as it comes, a blank line waits for the next
// line with text (only a count of them is kept).
class IndentGuides {
 public:
  IndentGuides(std::size_t step, std::string_view guide, StyleType style);

  // Hands the lines that are finished by `line` (the blank lines before it,
  // then the line itself) to `out`, in order.
  void feed(Text line, const std::function<void(Text)>& out);
  // Hands the blank lines still waiting to `out`.
  void finish(const std::function<void(Text)>& out);

 private:
  std::size_t step_;
  std::string guide_line_;
  StyleType style_;
  std::size_t pending_ = 0;
};

namespace text {

// The string without U+0007, U+0008, U+000B, U+000C and U+000D. A straight copy
// when none of them occurs.
std::string strip_control_codes(std::string_view text);

// True for the null style and for an empty style name.
bool is_falsy_style(const StyleType& style);

// Python's str.isspace for one character: U+0009-U+000D, U+001C-U+001F, U+0020,
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_python_space(char32_t c);

// The lines of Python's str.splitlines, as views into `text` without their
// boundaries: "\n", "\r", "\r\n", U+000B, U+000C, U+001C, U+001D, U+001E, U+0085,
// U+2028, U+2029. A non-empty remainder after the last boundary is a line; an
// empty text has no lines.
std::vector<std::string_view> python_splitlines(std::string_view text);
// Hands each line python_splitlines gives to `line`, in order, with no list.
void each_python_line(std::string_view text, const std::function<void(std::string_view)>& line);

// The byte offset at which character number `count` (from 0) starts, or the
// length of `text` when it has `count` characters or fewer.
std::size_t char_to_byte(std::string_view text, std::size_t count);

// Measurement of a plain string in cells: the widest Python-whitespace-separated
// word as minimum (the maximum when there is no word), the widest line of
// python_splitlines as maximum.
Measurement measure_plain(std::string_view text);

// The text on one line, as titles and labels show it: each "\n" a space, control
// codes removed (as Text::append removes them), spans, base style and settings
// kept.
Text one_line_copy(const Text& source);

}  // namespace text

}  // namespace vorn
