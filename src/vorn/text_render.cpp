/*
 * Feeds a stored text, or one a caller holds, through the same free functions, which unpack the
 * console's theme and tab size and the options' layout settings into arguments for Text's own
 * render and measurement.
 */
#include "vorn/text_render.h"

#include <algorithm>

#include "vorn/console.h"

namespace vorn {

std::vector<Segment> TextRenderable::vorn_render(const Console& console,
                                                 const ConsoleOptions& options) const {
  return text_render::render(text_, console, options);
}

void TextRenderable::vorn_render_stream(const Console& console, const ConsoleOptions& options,
                                        SegmentSink& sink) const {
  text_render::render_stream(text_, console, options, sink);
}

Measurement TextRenderable::measure(const Console&, const ConsoleOptions& options) const {
  return text_render::measure(text_, options);
}

std::optional<Text> TextRenderable::printed_text() const { return text_.printed_text(); }

namespace text_render {

StyleResolver resolver(const Console& console) {
  // The theme's address is taken once, here: the resolver stays with that theme and must not
  // outlive it.
  const Theme* theme = &console.theme();
  return [theme](const StyleType& style) { return theme->get_style_or_null(style); };
}

std::vector<Segment> render(const Text& text, const Console& console,
                            const ConsoleOptions& options) {
  return text.render_for_console(resolver(console), options.max_width, options.justify,
                                 options.overflow, options.no_wrap, console.tab_size());
}

void render_stream(const Text& text, const Console& console, const ConsoleOptions& options,
                   SegmentSink& sink) {
  // Takes the same settings as render; a change to one list alone would make streamed and whole
  // output differ.
  text.render_for_console_stream(resolver(console), options.max_width, options.justify,
                                 options.overflow, options.no_wrap, console.tab_size(), sink);
}

Measurement measure(const Text& text, const ConsoleOptions& options) {
  return text.measurement().with_maximum(options.max_width);
}

}  // namespace text_render

}  // namespace vorn
