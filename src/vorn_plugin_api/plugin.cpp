/*
 * Holds the name rule, the display texts of capabilities and errors, the default registrar
 * operations and the list of linked plug-ins. A PluginError is built by a factory that fills only
 * the fields its kind uses; message() later switches on that kind and reads the same fields, so a
 * factory and its case have to change together. Ids and names pass through quoted() on their way
 * into a message, while detail texts go in unchanged.
 */
#include "vorn_plugin_api/plugin.h"

#include <fmt/format.h>

#include "vorn/protocol.h"
#include "vorn_plugin_api/abi.h"
#include "vorn_plugin_api/linked.h"

namespace vorn_plugin_api {

bool is_valid_name(std::string_view name) {
  // The empty test has to come first, since name[0] is read below. The length counts bytes.
  if (name.empty() || name.size() > 64) return false;
  auto lower_or_digit = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // The first byte has the stricter rule: "a-b" passes, "-ab" is rejected here.
  if (!lower_or_digit(static_cast<unsigned char>(name[0]))) return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (!lower_or_digit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

std::string quoted(std::string_view text) { return vorn::protocol::quote_literal(text); }

std::string_view kind_words(Capability::Kind kind) {
  switch (kind) {
    case Capability::Kind::Highlighter: return "highlighter";
    case Capability::Kind::CodeHighlighter: return "code highlighter";
    case Capability::Kind::Theme: return "theme";
    case Capability::Kind::BoxStyle: return "box style";
    case Capability::Kind::Renderer: return "renderer";
    case Capability::Kind::FenceRenderer: return "fence renderer";
    case Capability::Kind::Transform: return "transform";
    case Capability::Kind::Action: return "action";
    case Capability::Kind::Component: return "component";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers that
  // check enum switches can report a kind that has no words.
  return "capability";
}

std::string Capability::display() const {
  if (!has_name()) return std::string(kind_words(kind));
  return fmt::format("{} {}", kind_words(kind), quoted(name));
}

PluginError PluginError::incompatible_api(std::string plugin, std::uint32_t built_for, std::uint32_t host) {
  PluginError e(Kind::IncompatibleApi);
  e.plugin_ = std::move(plugin);
  e.built_for_ = built_for;
  e.host_ = host;
  return e;
}

PluginError PluginError::duplicate_plugin(std::string id) {
  PluginError e(Kind::DuplicatePlugin);
  e.plugin_ = std::move(id);
  return e;
}

// The current provider comes before the newcomer here, but the message names them the other way
// round: theme "dark" with existing "a" and plugin "b" reads: plugin "b" registers theme "dark",
// which plugin "a" already provides.
PluginError PluginError::conflict(Capability capability, std::string existing, std::string plugin) {
  PluginError e(Kind::Conflict);
  e.capability_ = std::move(capability);
  e.existing_ = std::move(existing);
  e.plugin_ = std::move(plugin);
  return e;
}

PluginError PluginError::invalid_name(std::string plugin, std::string name) {
  PluginError e(Kind::InvalidName);
  e.plugin_ = std::move(plugin);
  e.name_ = std::move(name);
  return e;
}

PluginError PluginError::failed(std::string plugin, std::string message) {
  PluginError e(Kind::Failed);
  e.plugin_ = std::move(plugin);
  e.detail_ = std::move(message);
  return e;
}

PluginError PluginError::other(std::string message) {
  PluginError e(Kind::Other);
  e.detail_ = std::move(message);
  return e;
}

std::string PluginError::message() const {
  switch (kind_) {
    // host_ fills two places, the supported version and the version to look for.
    case Kind::IncompatibleApi:
      return fmt::format(
          "plugin {} was built for plugin API {}, but this host supports plugin API {}; use a version of the "
          "plugin built for API {}",
          quoted(plugin_), built_for_, host_, host_);
    case Kind::DuplicatePlugin:
      return fmt::format("a plugin with id {} is already registered", quoted(plugin_));
    case Kind::Conflict:
      return fmt::format("plugin {} registers {}, which plugin {} already provides", quoted(plugin_),
                         capability_.display(), quoted(existing_));
    case Kind::InvalidName:
      return fmt::format(
          "plugin {} uses the invalid name {}: use lowercase letters, digits, '-', '_' and '.', starting with a "
          "letter or digit",
          quoted(plugin_), quoted(name_));
    case Kind::Failed:
      return fmt::format("plugin {} failed to register: {}", quoted(plugin_), detail_);
    case Kind::Other:
      return detail_;
  }
  return detail_;
}

// Not pure, unlike the other operations, so a registrar without actions or components need not
// override them. The plug-in gets no sign that its offer was dropped.
void PluginRegistrar::action(std::string_view, std::shared_ptr<const CustomAction>) {}
void PluginRegistrar::component(std::string_view, std::shared_ptr<const ComponentFactory>) {}

// ---- abi

namespace abi {

std::string_view kind_name(CapabilityKind kind) {
  switch (kind) {
    case CapabilityKind::Transform: return "transform";
    case CapabilityKind::Highlighter: return "highlighter";
    case CapabilityKind::FenceMarkup: return "fence-markup";
    case CapabilityKind::FenceAnsi: return "fence-ansi";
  }
  return "transform";
}

std::string AbiError::display() const {
  // Without a mismatch the stored text is the whole message, and the version fields are not read.
  if (!mismatch_) return text_;
  return fmt::format(
      "built for plugin ABI {}.{}, but this host supports ABI {}.x; rebuild it against pyvorn-plugin-api with ABI {}",
      major_, minor_, ABI_MAJOR, ABI_MAJOR);
}

}  // namespace abi

// ---- linked plug-ins

namespace {
std::vector<LinkedPlugin>& linked_list() {
  // Built on the first call, so a registration in any source file finds a constructed vector,
  // whatever order static initialisation takes. A namespace-scope vector could still be
  // unconstructed at that point.
  static std::vector<LinkedPlugin> list;
  return list;
}
}  // namespace

const std::vector<LinkedPlugin>& linked_plugins() { return linked_list(); }

LinkedRegistration::LinkedRegistration(std::function<std::unique_ptr<Plugin>()> make) {
  linked_list().push_back(LinkedPlugin{std::move(make)});
}

}  // namespace vorn_plugin_api
