/*
 * Hands DOT text, with the stored ASCII and label-width settings, to `dot::Dot`. Fences become
 * segments at once, while sources come back as an object to be rendered later. The plug-in copies
 * its own two settings into the renderer it registers.
 */
#include "vorn_diagram/plugin.h"

#include "vorn/utf8.h"
#include "vorn_diagram/dot.h"

namespace vorn_diagram::plugin {

std::optional<std::vector<vorn::Segment>> DotFences::render_fence(std::string_view language, std::string_view code,
                                                                  const vorn::Console& console,
                                                                  const vorn::ConsoleOptions& options) const {
  // A language must be both listed here and registered in `register_`: one registered but not
  // listed would still get nullopt.
  if (!vorn::utf8::equals_ascii_lower(language, "dot") && !vorn::utf8::equals_ascii_lower(language, "graphviz")) {
    return std::nullopt;
  }
  return dot::Dot(std::string(code), ascii_, label_width_).vorn_render(console, options);
}

vorn_plugin_api::PluginResult<std::unique_ptr<vorn::Renderable>> DotFences::render(std::string_view source) const {
  // Copies the source, since the returned object may outlive the buffer behind the view.
  return std::unique_ptr<vorn::Renderable>(std::make_unique<dot::Dot>(std::string(source), ascii_, label_width_));
}

vorn_plugin_api::PluginMetadata DotPlugin::metadata() const {
  return vorn_plugin_api::PluginMetadata("dot", "DOT diagrams", "0.0.1")
      .described("Graphviz DOT graphs drawn as text through pyvorn-diagram's layout");
}

vorn_plugin_api::PluginResult<vorn::Unit> DotPlugin::register_(vorn_plugin_api::PluginRegistrar& registrar) const {
  // Holds copies of the settings and no reference back to this plug-in, so one immutable instance
  // can serve all the registrations.
  auto fences = std::make_shared<const DotFences>(ascii_, label_width_);
  registrar.fence_renderer("dot", fences);
  registrar.fence_renderer("graphviz", fences);
  registrar.renderer("dot", fences);
  return vorn::Unit{};
}

}  // namespace vorn_diagram::plugin
