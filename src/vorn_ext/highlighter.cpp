/*
 * Scans the plain text byte by byte and lays one cached style over each unbroken run of ASCII
 * digits.
 */
#include "vorn_ext/highlighter.h"

#include "vorn/text.h"

namespace vorn_ext::highlighter {

namespace {
vorn::Style bold_cyan() {
  static const vorn::Style style = [] {
    vorn::VornResult<vorn::Style> s = vorn::Style::parse("bold cyan");
    return s ? s.value() : vorn::Style();
  }();
  return style;
}
}  // namespace

NumberHighlighter::NumberHighlighter() : style(bold_cyan()) {}

void NumberHighlighter::highlight(vorn::Text& text) const {
  const std::string& plain = text.plain();
  const vorn::StyleType st(style);
  std::size_t i = 0;
  const std::size_t n = plain.size();
  while (i < n) {
    if (plain[i] < '0' || plain[i] > '9') {
      ++i;
      continue;
    }
    // The run is half-open: in "ab12c" it is i = 2 to end = 4, and the scan resumes at 4.
    std::size_t end = i + 1;
    while (end < n && plain[end] >= '0' && plain[end] <= '9') ++end;
    text.stylize(st, i, end);
    i = end;
  }
}

}  // namespace vorn_ext::highlighter
