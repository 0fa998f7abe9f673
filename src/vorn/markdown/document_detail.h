// Internal pieces shared by the sources of the Markdown document
// (src/vorn/markdown/build.cpp, draw.cpp and vorn/markdown.cpp): the fixed
// styles, the root block sink and the two roads between them. Not for use
// outside src/vorn.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "vorn/markdown.h"
#include "vorn/style.h"

namespace vorn::markdown::detail {

// The spans a text being read holds before they are kept compact.
constexpr std::size_t COMPACT_SPANS_FROM = 1024;

struct Styles {
  Style magenta = Style::parse_or_null("magenta");
  Style bold = Style::parse_or_null("bold");
  Style italic = Style::parse_or_null("italic");
  Style strike = Style::parse_or_null("strike");
  Style link = Style::parse_or_null("underline blue");
  Style bright_blue = Style::parse_or_null("bright_blue");
  Style inline_code = Style::parse_or_null("bold cyan on black");
  Style headings[6] = {Style::parse_or_null("bold underline"), Style::parse_or_null("underline magenta"),
                       Style::parse_or_null("bold magenta"),   Style::parse_or_null("italic magenta"),
                       Style::parse_or_null("italic"),         Style::parse_or_null("dim")};
  Style bullet = Style::parse_or_null("bold");
  Style number = Style::parse_or_null("cyan");
  Style dim = Style::parse_or_null("dim");
  Style table = Style::parse_or_null("cyan");
  Style table_header = Style::parse_or_null("not bold cyan");
};

inline const Styles& styles() {
  static const Styles s;
  return s;
}

// Where the document's root blocks go, each as soon as it is made.
class RootSink {
 public:
  virtual void push(Block&& block) = 0;

 protected:
  ~RootSink() = default;
};

// The document's root blocks handed to `root` as each is made.
void build_blocks(std::string_view source, const MarkdownOptions& options, RootSink& root);

// The document drawn into `sink`: the blocks parsed from `source` with
// `parse_options`, each drawn as soon as the parse makes it (`kept` null), or
// the blocks of `kept`; `base_style` lies under list and quote content.
void draw_document(std::string_view source, const MarkdownOptions& parse_options, const DocumentBlocks* kept,
                   const std::optional<Style>& base_style, const Console& console,
                   const ConsoleOptions& render_options, SegmentSink& sink);

}  // namespace vorn::markdown::detail
