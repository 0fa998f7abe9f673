// vorn_mermaid: Mermaid sources printed as text drawings.
//
// `Mermaid` parses its source on every render (flowchart.h), draws the
// flowchart with the diagram layout and shows notes under the drawing. What
// cannot be drawn (a parse error, another diagram type, an empty flowchart, a
// graph too large for the layout) prints as the source in a code block under a
// one-line note, so a diagram never makes a print fail. `MermaidFences` draws
// "mermaid" fences and sources; `MermaidPlugin` registers it. The back end
// that would run Mermaid's own program exists only as a setting: this build
// draws as text and says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn_diagram/layout.h"
#include "vorn_mermaid/flowchart.h"
#include "vorn_plugin_api/plugin.h"

namespace vorn_mermaid {

enum class DrawBackend : std::uint8_t { AsText, Mmdc };
// Whether this build can draw through mmdc: it cannot, and a diagram asked
// to shows its source with the reason.
inline constexpr bool HAS_MMDC = false;

namespace layout {
// The flowchart as a graph (its direction and copies of its lists), drawn; the
// layout's message when it refuses the graph.
vorn::Result<vorn_diagram::layout::Drawing, std::string> draw(const flowchart::Flowchart& chart, bool ascii,
                                                              std::size_t label_width = vorn_diagram::graph::DEFAULT_LABEL_WIDTH);
}  // namespace layout

// One dim italic line "Mermaid: {text}" (wrapped at the width), ending in "\n".
std::vector<vorn::Segment> note(std::string_view text, const vorn::Console& console,
                                const vorn::ConsoleOptions& options);

class Mermaid final : public vorn::Renderable {
 public:
  // Labels wrap at `label_width` cells (0: never).
  explicit Mermaid(std::string source, DrawBackend backend = DrawBackend::AsText,
                   std::optional<bool> ascii = std::nullopt, std::size_t label_width = vorn_diagram::graph::DEFAULT_LABEL_WIDTH)
      : source_(std::move(source)), backend_(backend), ascii_(ascii), label_width_(label_width) {}

  const std::string& source() const { return source_; }
  DrawBackend backend() const { return backend_; }
  std::optional<bool> ascii() const { return ascii_; }
  std::size_t label_width() const { return label_width_; }

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

  // The drawing and its notes, or the source block when it cannot be drawn
  // (before the final line feed is removed).
  std::vector<vorn::Segment> render_text(const vorn::Console& console, const vorn::ConsoleOptions& options) const;
  // The note, then the source as a padded, wrapped code block.
  std::vector<vorn::Segment> source_block(std::string_view note_text, const vorn::Console& console,
                                          const vorn::ConsoleOptions& options) const;

 private:
  std::string source_;
  DrawBackend backend_;
  std::optional<bool> ascii_;
  std::size_t label_width_;
};

class MermaidFences final : public vorn::FenceRenderer, public vorn_plugin_api::SourceRenderer {
 public:
  explicit MermaidFences(DrawBackend backend = DrawBackend::AsText, std::optional<bool> ascii = std::nullopt,
                         std::size_t label_width = vorn_diagram::graph::DEFAULT_LABEL_WIDTH)
      : backend_(backend), ascii_(ascii), label_width_(label_width) {}

  // Renders a `Mermaid` when the language is "mermaid" in any ASCII case.
  std::optional<std::vector<vorn::Segment>> render_fence(std::string_view language, std::string_view code,
                                                         const vorn::Console& console,
                                                         const vorn::ConsoleOptions& options) const override;
  vorn_plugin_api::PluginResult<std::unique_ptr<vorn::Renderable>> render(std::string_view source) const override;

 private:
  DrawBackend backend_;
  std::optional<bool> ascii_;
  std::size_t label_width_;
};

class MermaidPlugin final : public vorn_plugin_api::Plugin {
 public:
  explicit MermaidPlugin(DrawBackend backend = DrawBackend::AsText, std::optional<bool> ascii = std::nullopt,
                         std::size_t label_width = vorn_diagram::graph::DEFAULT_LABEL_WIDTH)
      : backend_(backend), ascii_(ascii), label_width_(label_width) {}

  vorn_plugin_api::PluginMetadata metadata() const override;
  // One shared MermaidFences, as the fence renderer "mermaid" and the source
  // renderer "mermaid".
  vorn_plugin_api::PluginResult<vorn::Unit> register_(vorn_plugin_api::PluginRegistrar& registrar) const override;

 private:
  DrawBackend backend_;
  std::optional<bool> ascii_;
  std::size_t label_width_;
};

}  // namespace vorn_mermaid
