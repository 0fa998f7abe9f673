/*
 * Turns the registrar calls of a plug-in into entries of per-kind maps, and answers lookups from
 * those maps. add_plugin runs the plug-in against a local Staged object, checks what it recorded,
 * and moves the lists into the maps once nothing can be refused any more. Direct registrations go
 * through the same name and conflict checks without the staging. The read side hands out shared
 * pointers, copies or new objects built from the entries: a fence router, a text pipeline, or
 * highlighters installed on a console.
 */
#include "vorn_ext/registry.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/release_flat.h"
#include "vorn/syntax/grammar_adapter.h"
#include "vorn_ext/highlighter.h"
#include "vorn_plugin_api/linked.h"

namespace vorn_ext::registry {

namespace {

using vorn_plugin_api::CustomAction;
using vorn_plugin_api::ComponentFactory;
using vorn_plugin_api::HighlighterFactory;
using vorn_plugin_api::PluginRegistrar;
using vorn_plugin_api::SourceRenderer;
using vorn_plugin_api::TextTransform;
using Kind = Capability::Kind;

// A vector rather than a map, so a name registered twice stays twice until the clash check in
// add_plugin has run.
template <typename T>
using Pairs = std::vector<std::pair<std::string, T>>;

// The staging registrar of one add: records everything, refuses nothing.
class Staged final : public PluginRegistrar {
 public:
  // One entry per registrar call, in call order. The clash check walks this list, and it then
  // becomes the capability list of the RegisteredPlugin.
  std::vector<Capability> capabilities;
  // Filled instead of failing at once, because the registrar's methods return nothing. add_plugin
  // looks here after register_ has returned and reports the first entry.
  std::vector<std::string> invalid_names;
  std::vector<HighlighterFactory> highlighters;
  Pairs<std::shared_ptr<const vorn::CodeHighlighter>> code_highlighters;
  Pairs<vorn::Theme> themes;
  Pairs<vorn::Box> box_styles;
  Pairs<std::shared_ptr<const SourceRenderer>> renderers;
  Pairs<std::shared_ptr<const vorn::FenceRenderer>> fence_renderers;
  Pairs<std::shared_ptr<const TextTransform>> transforms;
  Pairs<std::shared_ptr<const CustomAction>> actions;
  Pairs<std::shared_ptr<const ComponentFactory>> components;

  // Highlighters have no name, so this bypasses record and its name check. The factory is stored,
  // not called; install calls it.
  void highlighter(HighlighterFactory factory) override {
    capabilities.push_back(Capability::highlighter());
    highlighters.push_back(std::move(factory));
  }
  void code_highlighter(std::string_view name, std::shared_ptr<const vorn::CodeHighlighter> h) override {
    record(Kind::CodeHighlighter, name, code_highlighters, std::move(h));
  }
  void theme(std::string_view name, vorn::Theme theme) override { record(Kind::Theme, name, themes, std::move(theme)); }
  void box_style(std::string_view name, const vorn::Box& box) override { record(Kind::BoxStyle, name, box_styles, box); }
  void renderer(std::string_view name, std::shared_ptr<const SourceRenderer> r) override {
    record(Kind::Renderer, name, renderers, std::move(r));
  }
  void fence_renderer(std::string_view language, std::shared_ptr<const vorn::FenceRenderer> r) override {
    record(Kind::FenceRenderer, language, fence_renderers, std::move(r));
  }
  void transform(std::string_view name, std::shared_ptr<const TextTransform> t) override {
    record(Kind::Transform, name, transforms, std::move(t));
  }
  void action(std::string_view name, std::shared_ptr<const CustomAction> a) override {
    record(Kind::Action, name, actions, std::move(a));
  }
  void component(std::string_view name, std::shared_ptr<const ComponentFactory> f) override {
    record(Kind::Component, name, components, std::move(f));
  }

 private:
  // Shared path of the named kinds. A bad name is still added to the lists, which does no harm
  // because add_plugin returns before merging when invalid_names is not empty.
  template <typename T>
  void record(Kind kind, std::string_view name, Pairs<T>& list, T value) {
    if (!vorn_plugin_api::is_valid_name(name)) invalid_names.emplace_back(name);
    capabilities.push_back(Capability::named(kind, std::string(name)));
    list.emplace_back(std::string(name), std::move(value));
  }
};

// The text of a C++ exception escaping plug-in code.
std::string panic_message(std::exception_ptr e) {
  // Rethrowing is how the type behind an exception_ptr is found. Each handler copies the text into
  // the returned string, so the result does not depend on the exception staying alive.
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (const char* text) {
    return text;
  } catch (const std::string& text) {
    return text;
  } catch (...) {
  }
  // Reached for thrown values of other types, for example `throw 42`.
  return "a panic with no message";
}

// The metadata of `plugin`, or the Failed error of a throwing metadata().
PluginResult<PluginMetadata> read_metadata(const Plugin& plugin) {
  // metadata() is plug-in code and may throw. The id comes from that very call, so the error has
  // to carry UNKNOWN in its place.
  try {
    return plugin.metadata();
  } catch (...) {
    return vorn::err(PluginError::failed(std::string(UNKNOWN),
                                         "metadata panicked: " + panic_message(std::current_exception())));
  }
}

// Moves names and values out of the staged list and leaves it with moved-from elements. emplace
// keeps an existing entry and drops the new one, so clashes have to be ruled out before this is
// called.
template <typename T>
void merge(ExtensionRegistry::Map<T>& map, Pairs<T>& staged, const std::string& id) {
  for (auto& [name, value] : staged) map.emplace(std::move(name), ExtensionRegistry::Entry<T>{id, std::move(value)});
}

// The maps use std::less<>, so a string_view is looked up without building a string. The provider
// is returned as a copy and stays usable after the map changes.
template <typename T>
std::optional<std::string> provider_in(const ExtensionRegistry::Map<T>& map, std::string_view name) {
  auto it = map.find(name);
  if (it == map.end()) return std::nullopt;
  return it->second.provider;
}

template <typename T>
std::vector<std::string> keys(const ExtensionRegistry::Map<T>& map) {
  std::vector<std::string> out;
  out.reserve(map.size());
  for (const auto& [name, entry] : map) out.push_back(name);
  return out;
}

}  // namespace

// ---- messages

std::string HighlighterChoiceError::message() const {
  // The kind decides which fields are read: `available` here, `theme` below.
  if (kind == Kind::UnknownHighlighter)
    return fmt::format("unknown code highlighter {}; available: {}", vorn_plugin_api::quoted(name),
                       fmt::join(available, ", "));
  return fmt::format("the {} code highlighter has no theme {}", name, vorn_plugin_api::quoted(theme));
}

// ---- fence routing

FenceRoutes::~FenceRoutes() {
  // A router may route to another router, as deep as registries were made
  // from each other's fences: they are let go one after another.
  vorn::release_flat(std::move(routes_));
}

// Tries the exact spelling first, then the lowercased one. With the keys "DOT" and "dot", a fence
// DOT takes the first; with "dot" alone, the first find misses and the second one hits. Each
// nested router is searched in the same way.
std::optional<std::vector<vorn::Segment>> FenceRoutes::render_fence(std::string_view language, std::string_view code,
                                                                    const vorn::Console& console,
                                                                    const vorn::ConsoleOptions& options) const {
  // Built on the first miss and reused by deeper routers, since the language stays the same on the
  // way down.
  std::optional<std::string> lower;
  // A router that routes to another router is followed here, however deep
  // the nesting, instead of by a call per level.
  for (const FenceRoutes* routes = this;;) {
    auto it = routes->routes_.find(language);
    // Fence names are matched in any case (```DOT, ```Mermaid).
    if (it == routes->routes_.end()) {
      if (!lower) {
        lower.emplace(language);
        // Changes the ASCII letters A to Z only, by adding 32: 'D' is 68 and becomes 100, 'd'.
        // Other bytes, including those of UTF-8 sequences, pass unchanged, and no locale is
        // involved.
        std::transform(lower->begin(), lower->end(), lower->begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
      }
      it = routes->routes_.find(*lower);
    }
    // A miss in a nested router ends the search as well; there is no way back to the outer one.
    if (it == routes->routes_.end()) return std::nullopt;
    const auto* nested = dynamic_cast<const FenceRoutes*>(it->second.get());
    if (!nested) return it->second->render_fence(language, code, console, options);
    // A raw pointer is enough: the outer router's map holds a shared_ptr to the nested one for as
    // long as this call runs.
    routes = nested;
  }
}

// ---- adding

ExtensionRegistry ExtensionRegistry::with_defaults() {
  ExtensionRegistry r;
  // The built-in plug-in registers cleanly into an empty registry.
  (void)r.add_plugin(BuiltinPlugin());
  return r;
}

// The order of the steps matters: identity and API version are checked before any registration
// code runs, and the registry's own members are first written after the last check. A new check
// belongs above the merge.
PluginResult<vorn::Unit> ExtensionRegistry::add_plugin(const Plugin& plugin) {
  // Read once and kept, so the id that is checked is also the one recorded, even if metadata()
  // would answer differently next time.
  PluginResult<PluginMetadata> meta = read_metadata(plugin);
  if (!meta) return vorn::err(std::move(meta).error());
  const std::string id = meta->id;
  // The id is passed twice because it is both the plug-in being reported and the name at fault.
  if (!vorn_plugin_api::is_valid_name(id)) return vorn::err(PluginError::invalid_name(id, id));
  if (meta->api_version != vorn_plugin_api::PLUGIN_API_VERSION)
    return vorn::err(PluginError::incompatible_api(id, meta->api_version, vorn_plugin_api::PLUGIN_API_VERSION));
  for (const RegisteredPlugin& p : plugins_)
    if (p.metadata.id == id) return vorn::err(PluginError::duplicate_plugin(id));

  // Local to this call, so each early return below discards whatever the plug-in had registered.
  Staged staged;
  try {
    // An error returned by the plug-in is wrapped as Failed under its id, and just its message
    // text is carried over.
    PluginResult<vorn::Unit> r = plugin.register_(staged);
    if (!r) return vorn::err(PluginError::failed(id, r.error().message()));
  } catch (...) {
    return vorn::err(PluginError::failed(id, "register panicked: " + panic_message(std::current_exception())));
  }
  if (!staged.invalid_names.empty()) return vorn::err(PluginError::invalid_name(id, staged.invalid_names.front()));

  // Goes in call order, so the earliest clash is the one reported. For each entry the registry is
  // asked first, then the plug-in's own earlier entries. If a plug-in registers theme "a", theme
  // "b" and theme "a" again, i = 2 matches j = 0 and the conflict names the same id on both sides.
  for (std::size_t i = 0; i < staged.capabilities.size(); ++i) {
    const Capability& c = staged.capabilities[i];
    if (std::optional<std::string> p = provider(c)) return vorn::err(PluginError::conflict(c, *p, id));
    // Entries without a name may repeat, so a plug-in can register several highlighters.
    if (!c.has_name()) continue;
    for (std::size_t j = 0; j < i; ++j)
      if (staged.capabilities[j] == c) return vorn::err(PluginError::conflict(c, id, id));
  }

  // Checked: nothing below can fail, so the merge is whole.
  for (HighlighterFactory& f : staged.highlighters) highlighters_.push_back({id, std::move(f)});
  // Each staged list has its own map. A new kind of capability needs a list in Staged, a case in
  // provider() and a merge here; without the case in provider(), its clashes would go unnoticed
  // and emplace would drop the later value.
  merge(code_highlighters_, staged.code_highlighters, id);
  merge(themes_, staged.themes, id);
  merge(box_styles_, staged.box_styles, id);
  merge(renderers_, staged.renderers, id);
  merge(fence_renderers_, staged.fence_renderers, id);
  merge(transforms_, staged.transforms, id);
  merge(actions_, staged.actions, id);
  merge(components_, staged.components, id);
  // Comes last because it moves the metadata and the capabilities away. The merges above use `id`,
  // which is a separate copy.
  plugins_.push_back(RegisteredPlugin{std::move(meta).value(), std::move(staged.capabilities)});
  return vorn::Unit{};
}

// Works in two passes: the first reads metadata and settles order and duplicates without touching
// the registry, the second adds the plug-ins one by one.
PluginResult<std::vector<std::string>> ExtensionRegistry::add_plugin_set(std::vector<std::unique_ptr<Plugin>> plugins) {
  std::vector<std::pair<std::string, std::unique_ptr<Plugin>>> pairs;
  pairs.reserve(plugins.size());
  for (std::unique_ptr<Plugin>& p : plugins) {
    // A null pointer is skipped, not reported.
    if (!p) continue;
    // This reading serves sorting and the duplicate check; add_plugin reads the metadata again for
    // itself.
    PluginResult<PluginMetadata> meta = read_metadata(*p);
    if (!meta) return vorn::err(std::move(meta).error());
    pairs.emplace_back(meta->id, std::move(p));
  }
  // Sorting puts equal ids side by side, so comparing neighbours finds every duplicate. Ids "b",
  // "a", "b" become "a", "b", "b", and i = 2 reports "b" before anything is added.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < pairs.size(); ++i)
    if (pairs[i].first == pairs[i - 1].first) return vorn::err(PluginError::duplicate_plugin(pairs[i].first));
  std::vector<std::string> added;
  for (auto& [id, plugin] : pairs) {
    PluginResult<vorn::Unit> r = add_plugin(*plugin);
    // Destroys the plug-in before the next one is added, and also when it failed. What it
    // registered must therefore not refer back to the plug-in object.
    plugin.reset();
    if (!r) return vorn::err(std::move(r).error());
    // This list reaches the caller only when the whole set succeeds. After a failure, plugins()
    // tells which ones were added.
    added.push_back(id);
  }
  return added;
}

PluginResult<std::vector<std::string>> ExtensionRegistry::add_linked_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  for (const vorn_plugin_api::LinkedPlugin& entry : vorn_plugin_api::linked_plugins()) plugins.push_back(entry.plugin());
  return add_plugin_set(std::move(plugins));
}

// Goes into the same list as the factories of plug-ins, so the order of registration across both
// is the order install uses.
ExtensionRegistry& ExtensionRegistry::register_highlighter(HighlighterFactory factory) {
  highlighters_.push_back({std::string(DIRECT), std::move(factory)});
  return *this;
}

namespace {
// `map` must be the map of `self` that belongs to `kind`, because the conflict check goes through
// self.provider while the insert goes into `map`. Nothing is added to plugins(), so a direct entry
// shows up in lookups but not in the plug-in list.
template <typename T>
PluginResult<vorn::Unit> register_direct(const ExtensionRegistry& self, ExtensionRegistry::Map<T>& map, Kind kind,
                                         std::string_view name, T value) {
  if (!vorn_plugin_api::is_valid_name(name))
    return vorn::err(PluginError::invalid_name(std::string(DIRECT), std::string(name)));
  Capability c = Capability::named(kind, std::string(name));
  if (std::optional<std::string> p = self.provider(c))
    return vorn::err(PluginError::conflict(std::move(c), *p, std::string(DIRECT)));
  map.emplace(std::string(name), ExtensionRegistry::Entry<T>{std::string(DIRECT), std::move(value)});
  return vorn::Unit{};
}
}  // namespace

PluginResult<vorn::Unit> ExtensionRegistry::register_code_highlighter(
    std::string_view name, std::shared_ptr<const vorn::CodeHighlighter> highlighter) {
  return register_direct(*this, code_highlighters_, Kind::CodeHighlighter, name, std::move(highlighter));
}

PluginResult<vorn::Unit> ExtensionRegistry::register_transform(std::string_view name,
                                                               std::shared_ptr<const TextTransform> transform) {
  return register_direct(*this, transforms_, Kind::Transform, name, std::move(transform));
}

// ---- lookups

std::shared_ptr<const vorn::CodeHighlighter> ExtensionRegistry::code_highlighter(std::string_view name) const {
  auto it = code_highlighters_.find(name);
  return it == code_highlighters_.end() ? nullptr : it->second.value;
}

std::vector<std::string> ExtensionRegistry::code_highlighter_names() const { return keys(code_highlighters_); }

// The pointer leads into the registry's own map. Later insertions leave it valid, as std::map does
// not move its nodes, but it must not be used after the registry is gone.
const vorn::Theme* ExtensionRegistry::theme(std::string_view name) const {
  auto it = themes_.find(name);
  return it == themes_.end() ? nullptr : &it->second.value;
}

std::optional<vorn::Box> ExtensionRegistry::box_style(std::string_view name) const {
  auto it = box_styles_.find(name);
  if (it == box_styles_.end()) return std::nullopt;
  return it->second.value;
}

std::shared_ptr<const SourceRenderer> ExtensionRegistry::renderer(std::string_view name) const {
  auto it = renderers_.find(name);
  return it == renderers_.end() ? nullptr : it->second.value;
}

std::shared_ptr<const vorn::FenceRenderer> ExtensionRegistry::fence_renderer(std::string_view language) const {
  auto it = fence_renderers_.find(language);
  return it == fence_renderers_.end() ? nullptr : it->second.value;
}

std::shared_ptr<const TextTransform> ExtensionRegistry::transform(std::string_view name) const {
  auto it = transforms_.find(name);
  return it == transforms_.end() ? nullptr : it->second.value;
}

std::vector<std::string> ExtensionRegistry::transform_names() const { return keys(transforms_); }

// Follows the map, so actions come in name order and not in the order they were registered.
std::vector<ActionEntry> ExtensionRegistry::actions() const {
  std::vector<ActionEntry> out;
  for (const auto& [name, entry] : actions_) out.push_back(ActionEntry{name, entry.provider, entry.value});
  return out;
}

// add_plugin and register_direct both rely on this for conflicts: a value means the name is taken
// within that kind. Kinds have separate maps, so a theme and a transform may share a name.
std::optional<std::string> ExtensionRegistry::provider(const Capability& c) const {
  switch (c.kind) {
    case Kind::Highlighter: return std::nullopt;
    case Kind::CodeHighlighter: return provider_in(code_highlighters_, c.name);
    case Kind::Theme: return provider_in(themes_, c.name);
    case Kind::BoxStyle: return provider_in(box_styles_, c.name);
    case Kind::Renderer: return provider_in(renderers_, c.name);
    case Kind::FenceRenderer: return provider_in(fence_renderers_, c.name);
    case Kind::Transform: return provider_in(transforms_, c.name);
    case Kind::Action: return provider_in(actions_, c.name);
    case Kind::Component: return provider_in(components_, c.name);
  }
  // Reached when c.kind holds none of the listed values. With no default case, a compiler can warn
  // about an enumerator missing from the switch.
  return std::nullopt;
}

// front() is the earliest registration still in the list, be it from a plug-in or direct.
std::optional<std::string> ExtensionRegistry::provided_by(const Capability& c) const {
  if (c.kind != Kind::Highlighter) return provider(c);
  if (highlighters_.empty()) return std::nullopt;
  return highlighters_.front().provider;
}

// The router gets its own map, a snapshot that later registrations do not change. It shares
// ownership of the renderers and so can outlive the registry.
std::shared_ptr<const vorn::FenceRenderer> ExtensionRegistry::fences() const {
  if (fence_renderers_.empty()) return nullptr;
  std::map<std::string, std::shared_ptr<const vorn::FenceRenderer>, std::less<>> routes;
  for (const auto& [language, entry] : fence_renderers_) routes.emplace(language, entry.value);
  return std::make_shared<const FenceRoutes>(std::move(routes));
}

// Stages follow the order of `names`, and a repeated name gives a stage each time. For "a", "x",
// "a" with no transform "x", the error is "x" and the stage already built for "a" is discarded. An
// empty list gives a pipeline with no stages.
vorn::Result<transform::TextPipeline, std::string> ExtensionRegistry::text_pipeline(
    const std::vector<std::string>& names) const {
  transform::TextPipeline pipeline;
  for (const std::string& name : names) {
    std::shared_ptr<const TextTransform> t = transform(name);
    if (!t) return vorn::err(name);
    pipeline.push(name, std::make_unique<transform::PluginStage>(std::move(t)));
  }
  return pipeline;
}

// ---- default code highlighter and installation

vorn::Result<vorn::Unit, HighlighterChoiceError> ExtensionRegistry::set_default_code_highlighter(
    std::string_view name, std::optional<std::string> theme) {
  auto it = code_highlighters_.find(name);
  if (it == code_highlighters_.end()) {
    HighlighterChoiceError e;
    e.kind = HighlighterChoiceError::Kind::UnknownHighlighter;
    e.name = std::string(name);
    e.available = code_highlighter_names();
    return vorn::err(std::move(e));
  }
  // Without a theme there is nothing to check, and the empty optional is stored as it is.
  if (theme) {
    const std::vector<std::string> themes = it->second.value->themes();
    if (std::find(themes.begin(), themes.end(), *theme) == themes.end()) {
      HighlighterChoiceError e;
      e.kind = HighlighterChoiceError::Kind::NoSuchTheme;
      e.name = std::string(name);
      e.theme = *theme;
      return vorn::err(std::move(e));
    }
  }
  // Written after both checks, which is what keeps the former choice on failure. The name is
  // stored rather than the highlighter, and code_highlighting looks it up on each call.
  default_ = std::make_pair(std::string(name), std::move(theme));
  return vorn::Unit{};
}

std::optional<std::string> ExtensionRegistry::default_code_highlighter() const {
  if (!default_) return std::nullopt;
  return default_->first;
}

std::optional<vorn::CodeHighlighting> ExtensionRegistry::code_highlighting() const {
  if (!default_) return std::nullopt;
  auto it = code_highlighters_.find(default_->first);
  if (it == code_highlighters_.end()) return std::nullopt;
  return vorn::CodeHighlighting{default_->second, it->second.value};
}

void ExtensionRegistry::install(vorn::Console& console) const {
  // An empty factory is accepted at registration and passed over here. The others are called anew
  // on each install, so every console gets highlighters of its own.
  for (const auto& entry : highlighters_)
    if (entry.value) console.add_highlighter(entry.value());
  // With no default chosen, the console's setting is not touched, not even cleared.
  if (std::optional<vorn::CodeHighlighting> ch = code_highlighting()) console.set_code_highlighting(std::move(ch));
}

// ---- the built-in plug-in

PluginMetadata BuiltinPlugin::metadata() const {
  return PluginMetadata("vorn-ext", "vorn-ext built-ins", "0.0.13")
      .described("number highlighting and the grammars code highlighter");
}

PluginResult<vorn::Unit> BuiltinPlugin::register_(PluginRegistrar& registrar) const {
  registrar.highlighter([] { return std::make_unique<highlighter::NumberHighlighter>(); });
  // Makes "grammars" available by name only; set_default_code_highlighter has to choose it before
  // install passes it to a console.
  registrar.code_highlighter("grammars", vorn::syntax::GrammarHighlighter::shared());
  return vorn::Unit{};
}

// The registry is a temporary that dies at the end of this statement, so nothing installed from it
// may point back into it.
void install_defaults(vorn::Console& console) { ExtensionRegistry::with_defaults().install(console); }

vorn::Console& install_extensions(vorn::Console& console) {
  install_defaults(console);
  return console;
}

}  // namespace vorn_ext::registry
