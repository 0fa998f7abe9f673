// vorn::text_render: a Text as a Renderable.
//
// TextRenderable owns a Text and renders it for a console: the text's own
// justify, overflow, no-wrap and tab size win over the options'; style names
// resolve through the console's current theme.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/text.h"

namespace vorn {

class TextRenderable final : public Renderable {
 public:
  TextRenderable() = default;
  explicit TextRenderable(Text text) : text_(std::move(text)) {}

  const Text& text() const { return text_; }
  Text& text() { return text_; }

  // An empty text with justify Default or Full gives one empty segment;
  // otherwise the text wrapped to max_width, justified and truncated, lines
  // joined with "\n" segments.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // vorn_render a line at a time.
  void vorn_render_stream(const Console& console, const ConsoleOptions& options,
                          SegmentSink& sink) const override;
  // The plain text's widest word and widest line, each capped at max_width.
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;
  // The text prepared for printing inside other output (Text::printed_text).
  std::optional<Text> printed_text() const override;

 private:
  Text text_;
};

namespace text_render {

// The three Renderable operations of a Text, for callers holding a Text.
std::vector<Segment> render(const Text& text, const Console& console,
                            const ConsoleOptions& options);
// render handed to `sink` a line at a time.
void render_stream(const Text& text, const Console& console, const ConsoleOptions& options,
                   SegmentSink& sink);
Measurement measure(const Text& text, const ConsoleOptions& options);
// A resolver for Text renders: a Style as it is, a name through the console's
// current theme, else as a definition; the null style on failure.
StyleResolver resolver(const Console& console);

}  // namespace text_render

}  // namespace vorn
