/*
 * Keeps Markdown source, its options and the blocks parsed from them in step, and turns them into
 * segments on request. Constructors and builder steps go through reparse(), while drawing is const
 * and leaves all three as they are. Both drawing methods end in detail::draw_document, which gets
 * the kept blocks, blocks parsed for this one draw, or a null pointer when streaming.
 */
#include "vorn/markdown.h"

#include <utility>

#include "vorn/console.h"
#include "vorn/markdown/document_detail.h"
#include "vorn/segment.h"

namespace vorn::markdown {

Markdown::Markdown(std::string source_text) : source(std::move(source_text)) { reparse(); }

Markdown::Markdown(std::string source_text, MarkdownOptions markdown_options)
    : source(std::move(source_text)), options(std::move(markdown_options)) {
  reparse();
}

Markdown Markdown::streamed(std::string source_text, MarkdownOptions markdown_options) {
  Markdown md(Streamed{}, std::move(source_text), std::move(markdown_options));
  return md;
}

// Code that assigns `source` or `options` directly must call this afterwards, or a non-streamed
// draw still shows the old blocks.
void Markdown::reparse() {
  blocks = DocumentBlocks();
  if (!streamed_) blocks = parse_document(source, options);
}

Markdown Markdown::style(std::optional<Style> s) && {
  if (s && s->is_null()) s.reset();
  options.style = std::move(s);
  reparse();
  return std::move(*this);
}

// Each step parses the whole source, so Markdown(text).justify(j).hyperlinks(false) parses three
// times; passing filled-in options to the constructor parses once.
Markdown Markdown::justify(std::optional<Justify> j) && {
  options.justify = j;
  reparse();
  return std::move(*this);
}

Markdown Markdown::hyperlinks(bool on) && {
  options.hyperlinks = on;
  reparse();
  return std::move(*this);
}

Markdown Markdown::highlighter(std::shared_ptr<const CodeHighlighter> engine) && {
  options.highlighter = std::move(engine);
  reparse();
  return std::move(*this);
}

Markdown Markdown::fence_renderer(std::shared_ptr<const FenceRenderer> renderer) && {
  options.fence_renderers.push_back(std::move(renderer));
  reparse();
  return std::move(*this);
}

namespace {

// The options to parse `options`' document with for `console`: `options`, or
// a copy with the console's code highlighter (and its theme when code_theme
// is unset) in `copy`.
const MarkdownOptions& drawn_options_for(const MarkdownOptions& options, const Console& console,
                                         MarkdownOptions& copy) {
  const std::optional<CodeHighlighting>& console_code = console.code_highlighting();
  // Without an inline-code lexer the console's highlighter is not taken over, so the kept blocks
  // can be drawn without another parse.
  if (console_code && console_code->highlighter && !options.highlighter && options.inline_code_lexer) {
    copy = options;
    copy.highlighter = console_code->highlighter;
    if (!copy.code_theme) copy.code_theme = console_code->theme;
    return copy;
  }
  // Returning the argument itself, not an equal copy, matters: vorn_render_stream compares
  // addresses to see whether the kept blocks still fit.
  return options;
}

}  // namespace

const MarkdownOptions& Markdown::drawn_options(const Console& console, MarkdownOptions& copy) const {
  return drawn_options_for(options, console, copy);
}

std::vector<Segment> Markdown::vorn_render(const Console& console, const ConsoleOptions& render_options) const {
  SegmentCollector collected;
  vorn_render_stream(console, render_options, collected);
  return collected.take();
}

void Markdown::vorn_render_stream(const Console& console, const ConsoleOptions& render_options,
                                  SegmentSink& sink) const {
  if (streamed_) {
    render_streamed(source, options, console, render_options, sink);
    return;
  }
  // `copy` and `temporary` stay in this scope because `parse_options` and `kept` may refer to them
  // until drawing ends.
  MarkdownOptions copy;
  const MarkdownOptions& parse_options = drawn_options(console, copy);
  DocumentBlocks temporary;
  if (&parse_options != &options) temporary = parse_document(source, parse_options);
  const DocumentBlocks& kept = &parse_options != &options ? temporary : blocks;
  detail::draw_document(source, parse_options, &kept, options.style, console, render_options, sink);
}

void render_streamed(std::string_view source, const MarkdownOptions& options, const Console& console,
                     const ConsoleOptions& render_options, SegmentSink& sink) {
  MarkdownOptions copy;
  const MarkdownOptions& parse_options = drawn_options_for(options, console, copy);
  // The null pointer stands for "no kept blocks", unlike a pointer to an empty DocumentBlocks,
  // which is a parsed document without content.
  detail::draw_document(source, parse_options, nullptr, options.style, console, render_options, sink);
}

}  // namespace vorn::markdown
