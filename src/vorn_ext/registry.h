// vorn_ext::registry: the extension registry and the built-in plug-in.
//
// `ExtensionRegistry` collects what plug-ins offer and remembers who offered
// it. A plug-in is added all or nothing: everything it registers is staged,
// checked as a whole (names, duplicates, conflicts) and only then merged, so a
// plug-in that fails, also half-way through its registration, leaves the
// registry exactly as it was. A C++ exception thrown by a plug-in's metadata
// or register is caught and reported as a `Failed` error.
//
// Code may also register a highlighter, a code highlighter or a transform
// directly; those are provided by "(direct)". Names are matched byte for byte
// and listed in byte order. The registry has no lock: adding and choosing a
// default need exclusive access, lookups and installing shared access.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/box.h"
#include "vorn/protocol/highlight.h"
#include "vorn/theme.h"
#include "vorn_ext/transform.h"
#include "vorn_plugin_api/plugin.h"

namespace vorn {
class Console;
}

namespace vorn_ext::registry {

using vorn_plugin_api::Capability;
using vorn_plugin_api::Plugin;
using vorn_plugin_api::PluginError;
using vorn_plugin_api::PluginMetadata;
using vorn_plugin_api::PluginResult;

// The provider id of capabilities registered without a plug-in.
inline constexpr std::string_view DIRECT = "(direct)";
// The plug-in id used before a plug-in's metadata could be read.
inline constexpr std::string_view UNKNOWN = "(unknown)";

// A plug-in as the registry records it.
struct RegisteredPlugin {
  PluginMetadata metadata;
  // In the order the plug-in called the registrar; one entry per highlighter.
  std::vector<Capability> capabilities;
  bool operator==(const RegisteredPlugin&) const = default;
};

// Why a default code highlighter could not be chosen.
struct HighlighterChoiceError {
  enum class Kind { UnknownHighlighter, NoSuchTheme };
  Kind kind = Kind::UnknownHighlighter;
  std::string name;                    // the name asked for / the highlighter's name
  std::vector<std::string> available;  // UnknownHighlighter: every registered name
  std::string theme;                   // NoSuchTheme: the theme asked for
  // "unknown code highlighter {quoted}; available: a, b" or
  // "the {name} code highlighter has no theme {quoted}".
  std::string message() const;
};

// A registered custom action with its name and provider.
struct ActionEntry {
  std::string name;
  std::string provider;
  std::shared_ptr<const vorn_plugin_api::CustomAction> action;
};

// Routes Markdown fences by exact language to the renderers it was made with.
class FenceRoutes final : public vorn::FenceRenderer {
 public:
  explicit FenceRoutes(std::map<std::string, std::shared_ptr<const vorn::FenceRenderer>, std::less<>> routes)
      : routes_(std::move(routes)) {}
  // Routers nested in each other are released one after another, not one
  // native frame per level.
  ~FenceRoutes() override;
  std::optional<std::vector<vorn::Segment>> render_fence(std::string_view language, std::string_view code,
                                                         const vorn::Console& console,
                                                         const vorn::ConsoleOptions& options) const override;

 private:
  std::map<std::string, std::shared_ptr<const vorn::FenceRenderer>, std::less<>> routes_;
};

class ExtensionRegistry {
 public:
  template <typename T>
  struct Entry {
    std::string provider;
    T value;
  };
  template <typename T>
  using Map = std::map<std::string, Entry<T>, std::less<>>;

  // A registry holding the built-in plug-in (no default code highlighter).
  static ExtensionRegistry with_defaults();

  // ---- adding

  // Adds `plugin` (not kept) and everything it registers, all or nothing.
  PluginResult<vorn::Unit> add_plugin(const Plugin& plugin);
  // Adds the plug-ins in id order; a duplicate id adds nothing; on the first
  // failure the ones added before it stay and the rest are not tried.
  PluginResult<std::vector<std::string>> add_plugin_set(std::vector<std::unique_ptr<Plugin>> plugins);
  // add_plugin_set over one new plug-in of each linked entry.
  PluginResult<std::vector<std::string>> add_linked_plugins();

  // Appends a highlighter factory provided by "(direct)"; never fails.
  ExtensionRegistry& register_highlighter(vorn_plugin_api::HighlighterFactory factory);
  PluginResult<vorn::Unit> register_code_highlighter(std::string_view name,
                                                     std::shared_ptr<const vorn::CodeHighlighter> highlighter);
  PluginResult<vorn::Unit> register_transform(std::string_view name,
                                              std::shared_ptr<const vorn_plugin_api::TextTransform> transform);

  // ---- lookups (exact names; none fails)

  std::shared_ptr<const vorn::CodeHighlighter> code_highlighter(std::string_view name) const;
  std::vector<std::string> code_highlighter_names() const;
  const vorn::Theme* theme(std::string_view name) const;
  std::optional<vorn::Box> box_style(std::string_view name) const;
  std::shared_ptr<const vorn_plugin_api::SourceRenderer> renderer(std::string_view name) const;
  std::shared_ptr<const vorn::FenceRenderer> fence_renderer(std::string_view language) const;
  std::shared_ptr<const vorn_plugin_api::TextTransform> transform(std::string_view name) const;
  std::vector<std::string> transform_names() const;
  std::vector<ActionEntry> actions() const;
  // The provider of a named capability; none for a highlighter.
  std::optional<std::string> provider(const Capability& capability) const;
  // As provider, but a highlighter gives the first highlighter's provider.
  std::optional<std::string> provided_by(const Capability& capability) const;
  // One router over the fence renderers registered so far; none when there
  // are none.
  std::shared_ptr<const vorn::FenceRenderer> fences() const;
  // A pipeline with one stage per name, or the first name with no transform.
  vorn::Result<transform::TextPipeline, std::string> text_pipeline(const std::vector<std::string>& names) const;

  const std::vector<RegisteredPlugin>& plugins() const { return plugins_; }
  const std::vector<Entry<vorn_plugin_api::HighlighterFactory>>& highlighters() const { return highlighters_; }

  // ---- default code highlighter and installation

  // Chooses the default; a failure keeps the previous one.
  vorn::Result<vorn::Unit, HighlighterChoiceError> set_default_code_highlighter(std::string_view name,
                                                                               std::optional<std::string> theme);
  // The chosen default's name, if any.
  std::optional<std::string> default_code_highlighter() const;
  std::optional<vorn::CodeHighlighting> code_highlighting() const;
  // Adds a new highlighter from every factory, in order, after the console's
  // own, and sets the default code highlighting when one is chosen.
  void install(vorn::Console& console) const;

 private:
  std::vector<Entry<vorn_plugin_api::HighlighterFactory>> highlighters_;
  std::vector<RegisteredPlugin> plugins_;
  std::optional<std::pair<std::string, std::optional<std::string>>> default_;
  Map<std::shared_ptr<const vorn::CodeHighlighter>> code_highlighters_;
  Map<vorn::Theme> themes_;
  Map<vorn::Box> box_styles_;
  Map<std::shared_ptr<const vorn_plugin_api::SourceRenderer>> renderers_;
  Map<std::shared_ptr<const vorn::FenceRenderer>> fence_renderers_;
  Map<std::shared_ptr<const vorn_plugin_api::TextTransform>> transforms_;
  Map<std::shared_ptr<const vorn_plugin_api::CustomAction>> actions_;
  Map<std::shared_ptr<const vorn_plugin_api::ComponentFactory>> components_;
};

// The plug-in of the extension library: the number highlighter and the
// grammar-based code highlighter "grammars".
class BuiltinPlugin final : public Plugin {
 public:
  // id "vorn-ext", name "vorn-ext built-ins", version "0.0.13".
  PluginMetadata metadata() const override;
  PluginResult<vorn::Unit> register_(vorn_plugin_api::PluginRegistrar& registrar) const override;
};

// Installs a with_defaults registry onto `console`: one new number
// highlighter after its own; its code highlighting is left as it was.
void install_defaults(vorn::Console& console);
// install_defaults, then the same console, for chaining.
vorn::Console& install_extensions(vorn::Console& console);

}  // namespace vorn_ext::registry
