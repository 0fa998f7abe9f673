// vorn::export_: recorded segments as a standalone HTML page, and the small
// template filler shared with the SVG export. (`export` is a C++ keyword, so
// the namespace carries a trailing underscore.)
//
// Two forms: inline styles (every styled run carries its own style attribute)
// and a class stylesheet (every distinct rule becomes a numbered class "r{n}"
// declared once in the page head). Colours resolve through a TerminalTheme.
#pragma once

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
// Whether `text` shows anything but spaces and line breaks: only such text needs
// a readable colour.
bool has_ink(std::string_view text);

// The style an export draws each segment with: readable_style of the
// segment's style where it has ink, worked out once per distinct style of the
// export (styles repeat from segment to segment, and a colour search is long).
class ReadableStyles {
 public:
  ReadableStyles(const TerminalTheme& theme, Page page) : theme_(theme), page_(page) {}
  const Style& of(const Style& style, std::string_view text);

 private:
  const TerminalTheme& theme_;
  Page page_;
  std::unordered_map<Style, std::optional<Style>> known_;
};

// The number (from 1) of `rule` in a table of style rules shared by classes,
// the rule added under the next number when it is new.
std::size_t class_number(std::vector<std::pair<std::string, std::size_t>>& table,
                         const std::string& rule);

// Whether a link may be written as a live link: its scheme (the text before
// the first ":", made of letters, digits, "+", "-", ".") is http, https, file
// or mailto, compared without regard to ASCII case.
bool is_safe_link(std::string_view link);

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
