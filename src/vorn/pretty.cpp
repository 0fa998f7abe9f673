/*
 * Colours repr text once, in from_string; rendering and measuring then just read the finished
 * Text.
 */
#include "vorn/pretty.h"

#include <optional>
#include <utility>

#include "vorn/console.h"
#include "vorn/highlighter.h"
#include "vorn/text_render.h"

namespace vorn::pretty {

Pretty Pretty::from_string(std::string repr) {
  Pretty pretty;
  pretty.text = Text(std::move(repr));  // removes the control codes
  // Highlighting must follow the removal of control codes, so that its spans are placed on the
  // text as it will be shown.
  highlighter::highlight_repr(pretty.text);
  return pretty;
}

std::vector<Segment> Pretty::vorn_render(const Console& console,
                                         const ConsoleOptions& options) const {
  return text_render::render(text, console, options);
}

Measurement Pretty::measure(const Console&, const ConsoleOptions& options) const {
  return text::measure_plain(text.plain()).with_maximum(options.max_width);
}

}  // namespace vorn::pretty
