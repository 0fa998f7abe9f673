// vorn_ext::highlighter: the number highlighter.
#pragma once

#include "vorn/protocol/highlight.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn_ext::highlighter {

// Styles every run of ASCII digits in "bold cyan" (signs, points and other
// digits are not styled; digits inside words are).
class NumberHighlighter final : public vorn::Highlighter {
 public:
  NumberHighlighter();
  void highlight(vorn::Text& text) const override;

  vorn::Style style;
};

}  // namespace vorn_ext::highlighter
