// vorn_diagram::plugin: DOT drawing offered to the plug-in system: fenced code
// blocks of the languages "dot" and "graphviz", and the source renderer "dot".
#pragma once

#include <optional>

#include "vorn_diagram/graph.h"
#include "vorn_plugin_api/plugin.h"

namespace vorn_diagram::plugin {

// Draws DOT fences and sources with `dot::Dot`, in ASCII when the flag says
// so, else as the console decides.
class DotFences final : public vorn::FenceRenderer, public vorn_plugin_api::SourceRenderer {
 public:
  explicit DotFences(std::optional<bool> ascii = std::nullopt, std::size_t label_width = graph::DEFAULT_LABEL_WIDTH)
      : ascii_(ascii), label_width_(label_width) {}

  // Renders when the language is "dot" or "graphviz" (ASCII case ignored);
  // declines any other.
  std::optional<std::vector<vorn::Segment>> render_fence(std::string_view language, std::string_view code,
                                                         const vorn::Console& console,
                                                         const vorn::ConsoleOptions& options) const override;
  // A `Dot` over the source; never fails.
  vorn_plugin_api::PluginResult<std::unique_ptr<vorn::Renderable>> render(std::string_view source) const override;

 private:
  std::optional<bool> ascii_;
  std::size_t label_width_;
};

// The plug-in "dot": registers one DotFences for "dot", "graphviz" and as the
// source renderer "dot".
class DotPlugin final : public vorn_plugin_api::Plugin {
 public:
  explicit DotPlugin(std::optional<bool> ascii = std::nullopt, std::size_t label_width = graph::DEFAULT_LABEL_WIDTH)
      : ascii_(ascii), label_width_(label_width) {}

  vorn_plugin_api::PluginMetadata metadata() const override;
  vorn_plugin_api::PluginResult<vorn::Unit> register_(vorn_plugin_api::PluginRegistrar& registrar) const override;

 private:
  std::optional<bool> ascii_;
  std::size_t label_width_;
};

}  // namespace vorn_diagram::plugin
