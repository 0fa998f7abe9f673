// vorn::export_: recorded segments as a standalone HTML page, the small
// template filler shared with the SVG export, the compact record both
// exports can be made from, and the writer that hands a page on in pieces.
// (`export` is a C++ keyword, so the namespace carries a trailing
// underscore.)
//
// Two forms: inline styles (every styled run carries its own style attribute)
// and a class stylesheet (every distinct rule becomes a numbered class "r{n}"
// declared once in the page head). Colours resolve through a TerminalTheme.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/result.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/terminal_theme.h"

namespace vorn {

// The error of the HTML and SVG exports.
struct ExportFormatError {
  std::string message;

  // "invalid code_format: {message}".
  std::string to_string() const;

  bool operator==(const ExportFormatError&) const = default;
};

namespace export_ {

using vorn::ExportFormatError;

// One template field: (name, value).
using TemplateField = std::pair<std::string_view, std::string_view>;

// The built-in HTML page template (327 bytes).
std::string_view html_template();

// Fills `tmpl` in one pass: "{{" and "}}" are literal braces, "{name}" takes
// the value of the first field with that name. Fails with "expected '}' before
// end of string", "unsupported replacement field {name}" (an empty name or one
// holding ! . : [ {), "unknown field \"name\"" or "Single '}' encountered in
// format string". No partial text on failure.
Result<std::string, ExportFormatError> format_template(std::string_view tmpl,
                                                       std::span<const TemplateField> fields);

// A piece of a template read by parse_template: literal text, or the field
// `names[field]`.
struct TemplatePart {
  static constexpr std::size_t LITERAL = static_cast<std::size_t>(-1);
  std::string_view literal;
  std::size_t field = LITERAL;
};

// `tmpl` cut into literal text and fields named in `names` (the first of a
// repeated name), failing as format_template fails.
Result<std::vector<TemplatePart>, ExportFormatError> parse_template(std::string_view tmpl,
                                                                   std::span<const std::string_view> names);

// Where an exported page goes as it is made: its bytes in order, a piece at
// a time.
class PageSink {
 public:
  virtual void write(std::string_view bytes) = 0;

 protected:
  ~PageSink() = default;
};

// A page sink that appends to a string.
class StringPageSink final : public PageSink {
 public:
  explicit StringPageSink(std::string& out) : out_(out) {}
  void write(std::string_view bytes) override { out_.append(bytes); }

 private:
  std::string& out_;
};

// The page being written: pieces gathered into one buffer and handed to the
// sink whenever the buffer passes 64 KiB, and at the end.
class PageWriter {
 public:
  explicit PageWriter(PageSink& sink) : sink_(sink) {}
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;
  ~PageWriter() { flush(); }
  void put(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= PIECE) flush();
  }
  void put_spaces(std::size_t count);
  // `text` with the five replacements of escape_html.
  void put_escaped(std::string_view text);
  void flush();

 private:
  static constexpr std::size_t PIECE = 1u << 16;
  PageSink& sink_;
  std::string buffer_;
};

// What the exports draw, recorded compactly: the text of the recorded
// segments in blocks (a run of eight spaces or more held by its length
// alone, an unstyled line feed between two segments by a mark), each
// segment's style as a number into a table of the distinct styles, and every
// piece coded in a byte or two. The exports make the same pages of it as of
// the segments themselves. It keeps where each segment starts, but for a
// segment joined to the one before it where that changes neither page: both
// of one style, and either empty or a line feed between them (the SVG
// export cuts its runs at line feeds, the HTML export merges neighbours of
// one style). Unstyled text and text of a null style are drawn alike: they
// share the number 0.
class Record {
 public:
  Record();

  // A non-control segment: `text` in `style` (unstyled when null).
  void add(std::string_view text, const Style* style);
  // A control segment: nothing of it is drawn, but the HTML export does not
  // merge the segments on its two sides.
  void add_control();
  void add(std::span<const Segment> segments);

  // The distinct styles; number 0 is the null style.
  std::size_t style_count() const { return styles_.size(); }
  const Style& style(std::uint32_t number) const { return styles_[number]; }

  enum class Kind : std::uint8_t { Text, Spaces, Control };
  // One piece of the record: text (a view into the record), or `spaces`
  // spaces, or the place of control segments. `starts` marks the first
  // piece of a segment; the others go on the segment before them, in its
  // style.
  struct Piece {
    Kind kind = Kind::Text;
    bool starts = false;
    std::uint32_t style = 0;
    std::string_view text;
    std::size_t spaces = 0;
  };

  // The pieces in order; a copy reads on from where the original is.
  class Reader {
   public:
    explicit Reader(const Record& record) : record_(&record) {}
    // The next piece; false at the end.
    bool next(Piece& piece);

   private:
    const Record* record_;
    std::size_t code_block_ = 0, code_ = 0;
    std::size_t text_block_ = 0, text_ = 0;
    std::uint32_t style_ = 0;
    bool open_read_ = false;
    bool newline_next_ = false;
  };

 private:
  struct Open {
    Kind kind = Kind::Text;
    bool starts = false;
    // An unstyled line feed segment of its own follows.
    bool newline = false;
    std::uint32_t style = 0;
    std::size_t length = 0;
  };
  std::uint32_t number_of(const Style& style);
  void start(Kind kind, std::uint32_t style);
  void go_on(Kind kind);
  void put_text(std::string_view text);
  void put_spaces(std::size_t count);
  void close_open();
  // The line feed held as a mark, made a piece of its own.
  void open_newline();

  // Blocks of 64 KiB (a longer text has one of its own), filled in turn, so
  // that what is held is never copied as it grows; a piece's text is never
  // split between blocks.
  std::vector<std::string> text_;
  // The coded pieces, likewise in blocks: a varint of length * 8 + 4 when an
  // unstyled line feed follows + 2 for spaces + 1 for a piece going on its
  // segment, then for the first piece of a segment a varint of its style
  // number plus one (0 for a control place).
  std::vector<std::string> codes_;
  // The last piece, still growing: coded when the next one starts.
  Open open_;
  bool has_open_ = false;
  // An unstyled line feed that follows the open piece, not yet a piece: it
  // becomes the open piece's mark unless what comes next joins it.
  bool newline_pending_ = false;
  // The segment the open piece belongs to: whether there is one (not after a
  // control place), whether its text is still empty, its last byte.
  bool in_segment_ = false;
  bool segment_empty_ = true;
  char last_ = 0;
  std::vector<Style> styles_;
  std::unordered_map<Style, std::uint32_t> numbers_;
  // Recently numbered styles, checked part by part before the table is.
  std::array<std::pair<Style, std::uint32_t>, 8> recent_{};
  std::size_t next_recent_ = 0;
};

// The five whole-text replacements of the exports: & < > " ' to &amp; &lt;
// &gt; &quot; &#x27;.
std::string escape_html(std::string_view text);

// Which export draws a style: they show dim text differently.
enum class Page { Html, Svg };

// The least WCAG contrast of exported text whose colours the terminal theme
// chooses.
inline constexpr double MIN_TEXT_CONTRAST = 4.5;

// `style` with a foreground that can be read on the page: styles such as
// "white" or "grey89" assume a dark terminal and vanish on a light page, and a
// light theme's colours on a dark one. When the text colour is the theme's
// (default, standard, 8-bit or Windows) and it stands on the page or on a
// theme background, and its contrast there is below MIN_TEXT_CONTRAST, the
// result has the colour of the same hue nearest in lightness that reaches it
// (no longer dim). Truecolor text, and text on a truecolor or 8-bit
// background (a code panel), keeps its colours: none then, and when the
// contrast is already enough.
std::optional<Style> readable_style(const Style& style, const TerminalTheme& theme, Page page);
// `style` drawn in reverse video as the HTML page shows it: reverse off, and
// the colours the terminal swaps made concrete, a missing or default
// foreground being the theme's foreground and a missing or default
// background the theme's background (a terminal shows "reverse" alone as
// the background colour on the foreground colour). None when reverse is
// off.
std::optional<Style> html_reverse_style(const Style& style, const TerminalTheme& theme);
// Whether `text` shows anything but spaces and line breaks: only such text needs
// a readable colour.
bool has_ink(std::string_view text);

// The style rules shared by classes, numbered from 1 in the order they come.
class ClassTable {
 public:
  // The number of `rule`, added under the next number when it is new.
  std::size_t number(const std::string& rule);
  // The rules in the order of their numbers.
  const std::vector<std::string>& rules() const { return rules_; }

 private:
  std::vector<std::string> rules_;
  std::unordered_map<std::string, std::size_t> numbers_;
};

// Whether a link may be written as a live link: its scheme (the text before
// the first ":", made of letters, digits, "+", "-", ".") is http, https, file
// or mailto, compared without regard to ASCII case.
bool is_safe_link(std::string_view link);

// The page for the record, written to `sink` as it is made (the same bytes as
// export_html_with of the segments recorded). On failure nothing is written.
Result<Unit, ExportFormatError> write_html(const Record& record, const TerminalTheme& theme,
                                           std::optional<std::string_view> code_format, bool inline_styles,
                                           PageSink& sink);

// The page for `segments` (simplified first; control segments skipped), filled
// into `code_format` (the built-in template when none) with the fields code,
// stylesheet, foreground and background, in that order. Links whose scheme
// is_safe_link refuses are written as plain text, never as live links.
Result<std::string, ExportFormatError> export_html_with(
    std::span<const Segment> segments, const TerminalTheme& theme,
    std::optional<std::string_view> code_format, bool inline_styles);
// export_html_with with the built-in template and inline styles.
std::string export_html_inline(std::span<const Segment> segments, const TerminalTheme& theme);
// export_html_with with the built-in template and a class stylesheet.
std::string export_html_classes(std::span<const Segment> segments, const TerminalTheme& theme);

}  // namespace export_

}  // namespace vorn
