// vorn::svg: recorded segments drawn as an SVG picture of a terminal window:
// a rounded frame in the theme's background with three buttons and an
// optional centred title, a rectangle behind every run with a background, and
// one text element per run, clipped to its line. Every distinct style becomes
// a CSS class "{unique_id}-r{n}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorn/export.h"
#include "vorn/result.h"
#include "vorn/segment.h"
#include "vorn/terminal_theme.h"

namespace vorn::svg {

// The web-font base address of the built-in template (scheme, host, closing
// slash), under which the Fira Code 6.2.0 files live at
// "ajax/libs/firacode/6.2.0/woff2/..." and ".../woff/...".
inline constexpr std::string_view DEFAULT_FONT_BASE = "https://cdnjs.cloudflare.com/";

// The built-in template with `font_base` as the web-font base address.
std::string svg_template(std::string_view font_base = DEFAULT_FONT_BASE);
// svg_template at the default base, made once.
std::string_view builtin_template();

// The SVG document, filled into `code_format`. Fails with "unique_id must
// match [A-Za-z0-9_-]+" for any other id, with "cannot convert float infinity
// to integer" / "cannot convert float NaN to integer" for a non-finite frame
// width, and with the template errors of export_::format_template.
Result<std::string, ExportFormatError> export_svg_with(std::span<const Segment> segments,
                                                       const TerminalTheme& theme,
                                                       std::string_view title,
                                                       double font_aspect_ratio,
                                                       std::string_view unique_id,
                                                       std::size_t width,
                                                       std::string_view code_format);

// The same document for the record, written to `sink` as it is made. On
// failure nothing is written.
Result<Unit, ExportFormatError> write_svg(const export_::Record& record, const TerminalTheme& theme,
                                          std::string_view title, double font_aspect_ratio,
                                          std::string_view unique_id, std::size_t width,
                                          std::string_view code_format, export_::PageSink& sink);

// export_svg_with with ratio 0.61 and the built-in template. Fails only for a
// unique_id that does not match [A-Za-z0-9_-]+.
Result<std::string, ExportFormatError> export_svg(std::span<const Segment> segments,
                                                  const TerminalTheme& theme,
                                                  std::string_view title,
                                                  std::string_view unique_id, std::size_t width);

// Escapes & < > " ' and the space as &amp; &lt; &gt; &quot; &#x27; &#160;,
// after making visible what XML 1.0 forbids in a document: a C0 control but
// tab, line feed and carriage return as its Control Pictures symbol (ESC as
// U+241B), a malformed byte, U+FFFE and U+FFFF as U+FFFD.
std::string escape_text(std::string_view text);

// Python's format(x, "g").
std::string fmt_g(double x);
// Python's str(x) for a float.
std::string fmt_str(double x);
// The integer part of a finite x (truncated toward zero) plus n, in decimal.
std::string py_int_plus(double x, std::int64_t n);
// "nan", "inf" or "-inf".
std::string py_non_finite(double x);
// (text before the first "e", exponent as a signed 32-bit number); without an
// "e", or when the exponent does not read, (text, 0).
std::pair<std::string_view, std::int32_t> split_exp(std::string_view text);
// Trailing "0"s and then a trailing "." removed when the text holds a ".".
std::string strip_fraction_zeros(std::string_view text);

// Whether `id` matches [A-Za-z0-9_-]+.
bool is_valid_unique_id(std::string_view id);

}  // namespace vorn::svg
