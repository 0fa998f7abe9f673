/*
 * Turns Mermaid source into styled console segments, with the source itself as the fallback when
 * it cannot be drawn. The fence path builds a temporary Mermaid and renders it at once, while the
 * source path hands one back to be rendered later. Rendering parses, lays out and styles in that
 * order, and a failed stage returns early with a note. Every helper ends its output with a newline
 * so that the pieces stack, and vorn_render removes the last one.
 */
#include "vorn_mermaid/mermaid.h"

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/syntax.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_diagram/diagram.h"

namespace vorn_mermaid {

namespace {
constexpr std::string_view NO_MMDC = "this build has no mmdc backend";
}

namespace layout {

vorn::Result<vorn_diagram::layout::Drawing, std::string> draw(const flowchart::Flowchart& chart, bool ascii,
                                                              std::size_t label_width) {
  auto graph = vorn_diagram::graph::Graph::from_parts(chart.direction, chart.nodes, chart.edges);
  // Label width and groups must be set before the layout call, which works from the graph as it
  // stands then.
  graph.set_label_width(label_width);
  graph.set_groups(chart.groups);
  auto drawn = vorn_diagram::layout::draw(graph, ascii);
  if (!drawn) return vorn::err(std::move(drawn).error().message);
  return std::move(drawn).value();
}

}  // namespace layout

std::vector<vorn::Segment> note(std::string_view text, const vorn::Console& console,
                                const vorn::ConsoleOptions& options) {
  // Stripped after formatting, because the text can come from the parser or the layout and not
  // only from fixed wording.
  const std::string message = vorn::text::strip_control_codes(fmt::format("Mermaid: {}", text));
  auto out = vorn::text_render::render(vorn::Text::styled(message, vorn::Style::parse_or_null("dim italic")),
                                       console, options);
  vorn_diagram::diagram::end_line(out);
  return out;
}

std::vector<vorn::Segment> Mermaid::source_block(std::string_view note_text, const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  auto out = note(note_text, console, options);
  // A source of nothing but white space gives the note alone, without an empty code block under
  // it.
  if (vorn::utf8::trim_unicode_space(source_).empty()) return out;
  std::string_view src = source_;
  while (!src.empty() && src.back() == '\n') src.remove_suffix(1);
  std::string code;
  code.reserve(src.size());
  char32_t c;
  for (std::size_t i = 0; i < src.size();) {
    const std::size_t n = vorn::utf8::decode(src, i, c);
    // Tested on the decoded character, not on bytes: "À" is C3 80 in UTF-8, and a byte test would
    // take its 80 for a C1 control. Tab and line feed stay, while a carriage return goes, so
    // "a\r\nb" becomes "a\nb" and an escape sequence loses its ESC and shows as plain text.
    const bool drop = (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7f && c <= 0x9f);
    if (!drop) code.append(src.substr(i, n));
    i += n;
  }
  vorn::syntax::Syntax syntax(std::move(code), "mermaid");
  syntax.word_wrap = true;
  syntax.padding = vorn::PaddingSizes{1, 1, 1, 1};
  auto block = syntax.vorn_render(console, options);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

std::vector<vorn::Segment> Mermaid::render_text(const vorn::Console& console,
                                                const vorn::ConsoleOptions& options) const {
  // Set only when mmdc was asked for and is not built in. It leads the note of a parse error, or
  // follows a finished drawing as a note of its own.
  const std::optional<std::string_view> reason =
      backend_ == DrawBackend::Mmdc && !HAS_MMDC ? std::optional<std::string_view>(NO_MMDC) : std::nullopt;
  auto parsed = flowchart::parse(source_);
  if (!parsed) {
    const std::string message = parsed.error().display();
    const std::string shown = reason ? fmt::format("{}; {}", *reason, message) : message;
    // A source over the size limit is refused with its note alone: shown as
    // a code block it would be laid out whole, at many times its size.
    if (source_.size() > flowchart::MAX_SOURCE) return note(shown, console, options);
    return source_block(shown, console, options);
  }
  if (parsed->nodes.empty()) return source_block("the flowchart has no nodes", console, options);
  // Tests whether the setting is present, not its value: an explicit false keeps the full
  // character set even on an ASCII-only console.
  const bool ascii = ascii_ ? *ascii_ : console.ascii_only();
  auto drawn = layout::draw(parsed.value(), ascii, label_width_);
  if (!drawn) return source_block(fmt::format("too large to draw: {}", drawn.error()), console, options);
  std::vector<vorn::Segment> out;
  if (parsed->title) {
    // Above the drawing, in bold, as a DOT graph's label is shown.
    out = vorn::text_render::render(vorn::Text::styled(*parsed->title, vorn::Style::parse_or_null("bold")), console,
                                    options);
    vorn_diagram::diagram::end_line(out);
  }
  for (auto& line : vorn_diagram::diagram::styled_lines(*drawn, options.max_width)) {
    out.insert(out.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
    out.push_back(vorn::Segment::line());
  }
  auto add = [&](std::string_view text) {
    auto segments = note(text, console, options);
    out.insert(out.end(), segments.begin(), segments.end());
  };
  if (reason) add(fmt::format("{}; drawn as text", *reason));
  if (!parsed->groups.empty()) {
    // The graph that was drawn is local to layout::draw, so another is built for the frame check,
    // with nodes and groups but no edges.
    auto graph = vorn_diagram::graph::Graph::from_parts(parsed->direction, parsed->nodes, {});
    graph.set_groups(parsed->groups);
    if (auto unframed = vorn_diagram::layout::unframed_note(graph, *drawn, "subgraphs")) add(*unframed);
  }
  for (const auto& n : parsed->notes) add(n);
  // A drawing 120 columns wide at a width of 80 adds "cropped to 80 of 120 columns"; one of
  // exactly 80 adds nothing.
  if (options.max_width < drawn->width) {
    add(fmt::format("cropped to {} of {} columns", options.max_width, drawn->width));
  }
  return out;
}

std::vector<vorn::Segment> Mermaid::vorn_render(const vorn::Console& console,
                                                const vorn::ConsoleOptions& options) const {
  auto out = render_text(console, options);
  vorn_diagram::diagram::drop_final_newline(out);
  return out;
}

std::optional<std::vector<vorn::Segment>> MermaidFences::render_fence(std::string_view language,
                                                                      std::string_view code,
                                                                      const vorn::Console& console,
                                                                      const vorn::ConsoleOptions& options) const {
  // An empty optional declines the fence. A mermaid fence that fails to parse still returns
  // segments, so the two cases stay distinct.
  if (!vorn::utf8::equals_ascii_lower(language, "mermaid")) return std::nullopt;
  return Mermaid(std::string(code), backend_, ascii_, label_width_).vorn_render(console, options);
}

vorn_plugin_api::PluginResult<std::unique_ptr<vorn::Renderable>> MermaidFences::render(
    std::string_view source) const {
  // Copies the source because the returned object is rendered after this call, when the view may
  // be gone. Bad Mermaid text is no error here; it shows up at render time as a source block.
  return std::unique_ptr<vorn::Renderable>(std::make_unique<Mermaid>(std::string(source), backend_, ascii_, label_width_));
}

vorn_plugin_api::PluginMetadata MermaidPlugin::metadata() const {
  return vorn_plugin_api::PluginMetadata("mermaid", "Mermaid diagrams", "0.0.4")
      .described("Mermaid flowcharts as text, and every diagram type through mmdc");
}

vorn_plugin_api::PluginResult<vorn::Unit> MermaidPlugin::register_(
    vorn_plugin_api::PluginRegistrar& registrar) const {
  auto fences = std::make_shared<const MermaidFences>(backend_, ascii_, label_width_);
  registrar.fence_renderer("mermaid", fences);
  registrar.renderer("mermaid", fences);
  return vorn::Unit{};
}

}  // namespace vorn_mermaid
