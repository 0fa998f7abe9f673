// vorn_plugin_api: the contract between the host and anything that extends it.
//
// A plug-in describes itself with a `PluginMetadata` and, when it is added to
// an extension registry, offers its capabilities through a `PluginRegistrar`:
// highlighters, code highlighters, themes, box styles, source renderers,
// fence renderers, text transforms, custom actions and components. This
// header also fixes the interface version, the name rule for plug-in ids and
// capability names, and the plug-in error values with their messages.
//
// Capabilities are shared between threads (code highlighters, renderers,
// fence renderers, transforms, actions and component factories are used from
// any thread), so implementations must be safe to call concurrently.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/box.h"
#include "vorn/protocol/highlight.h"
#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn/text.h"
#include "vorn/theme.h"
#include "vorn_plugin_api/component.h"

namespace vorn_plugin_api {

// The plug-in interface version of this host; a plug-in is accepted only when
// its metadata carries exactly this version.
inline constexpr std::uint32_t PLUGIN_API_VERSION = 1;

// True when `name` is 1 to 64 bytes of `a`-`z`, `0`-`9`, `-`, `.` and `_`,
// starting with a letter or a digit. Upper case and every non-ASCII byte make
// a name invalid.
bool is_valid_name(std::string_view name);

// `text` in double quotes with backslash escapes for '"', '\\', \n \r \t \0
// and \u{hex} for other control characters (the form of plug-in messages).
std::string quoted(std::string_view text);

// Who a plug-in is.
struct PluginMetadata {
  std::string id;
  std::string name;
  std::string version;
  std::optional<std::string> description;
  std::uint32_t api_version = PLUGIN_API_VERSION;

  PluginMetadata() = default;
  // The three texts, no description, the host's API version. Checks nothing.
  PluginMetadata(std::string id, std::string name, std::string version)
      : id(std::move(id)), name(std::move(name)), version(std::move(version)) {}

  // The same value with `text` as its description (for chaining after the
  // constructor); replaces an earlier description.
  PluginMetadata described(std::string text) && {
    description = std::move(text);
    return std::move(*this);
  }

  bool operator==(const PluginMetadata&) const = default;
};

// One thing a plug-in offers: a kind and, for every kind but Highlighter, a
// name. Kinds are numbered in the order of the registrar operations.
struct Capability {
  enum class Kind : std::uint8_t {
    Highlighter, CodeHighlighter, Theme, BoxStyle, Renderer, FenceRenderer, Transform, Action,
    Component,
  };

  Kind kind = Kind::Highlighter;
  std::string name;  // empty for Highlighter

  static Capability highlighter() { return {}; }
  static Capability named(Kind kind, std::string name) { return {kind, std::move(name)}; }

  bool has_name() const { return kind != Kind::Highlighter; }
  // "highlighter", or the kind's words and the quoted name: "theme \"dark\"".
  std::string display() const;

  // Same kind and byte-equal name. (The registry never treats two highlighters
  // as a conflict; that rule lives there.)
  bool operator==(const Capability&) const = default;
};

// The words of a kind in display texts ("code highlighter", "box style", ...).
std::string_view kind_words(Capability::Kind kind);

// Why a plug-in could not be added. The message is the display text.
class PluginError {
 public:
  enum class Kind : std::uint8_t { IncompatibleApi, DuplicatePlugin, Conflict, InvalidName, Failed, Other };

  static PluginError incompatible_api(std::string plugin, std::uint32_t built_for, std::uint32_t host);
  static PluginError duplicate_plugin(std::string id);
  static PluginError conflict(Capability capability, std::string existing, std::string plugin);
  static PluginError invalid_name(std::string plugin, std::string name);
  static PluginError failed(std::string plugin, std::string message);
  static PluginError other(std::string message);

  Kind kind() const { return kind_; }
  // The plug-in id (IncompatibleApi, Conflict, InvalidName, Failed) or the
  // duplicate id (DuplicatePlugin); empty for Other.
  const std::string& plugin() const { return plugin_; }
  std::uint32_t built_for() const { return built_for_; }
  std::uint32_t host() const { return host_; }
  const Capability& capability() const { return capability_; }
  const std::string& existing() const { return existing_; }
  // The rejected name (InvalidName).
  const std::string& name() const { return name_; }
  // The message field of Failed and Other.
  const std::string& detail() const { return detail_; }

  // The display text, e.g. "a plugin with id \"x\" is already registered".
  std::string message() const;

  bool operator==(const PluginError&) const = default;

 private:
  explicit PluginError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string plugin_;
  std::uint32_t built_for_ = 0;
  std::uint32_t host_ = 0;
  Capability capability_;
  std::string existing_;
  std::string name_;
  std::string detail_;
};

template <typename T>
using PluginResult = vorn::Result<T, PluginError>;

// Makes a new engine highlighter on each call; shared between threads, while
// each highlighter it makes is used by one thread at a time.
using HighlighterFactory = std::function<std::unique_ptr<vorn::Highlighter>()>;

// A text transform: takes a text over and returns the transformed one.
class TextTransform {
 public:
  virtual ~TextTransform() = default;
  virtual PluginResult<vorn::Text> transform(vorn::Text text) const = 0;
};

// Turns a source text (a diagram, say) into a renderable.
class SourceRenderer {
 public:
  virtual ~SourceRenderer() = default;
  virtual PluginResult<std::unique_ptr<vorn::Renderable>> render(std::string_view source) const = 0;
};

// An action that interactive item lists offer on their items.
class CustomAction {
 public:
  virtual ~CustomAction() = default;
  // The text shown for the action.
  virtual std::string label() const = 0;
  // The key that triggers it, as a key name, or none.
  virtual std::optional<std::string> key() const = 0;
  // Runs the action on a target: `kind` is "item", "row", "node", "file" or
  // "region", `value` the target's text. A failure carries its message.
  virtual vorn::Result<vorn::Unit, std::string> run(std::string_view kind, std::string_view value) const = 0;
  // Whether the action is offered for a target of `kind` (as for run) whose
  // path is `path`; by default for every target.
  virtual bool applies(std::string_view kind, std::string_view path) const {
    (void)kind;
    (void)path;
    return true;
  }
};

// What a plug-in registers into. A registrar records everything it is given;
// its owner checks names, duplicates and conflicts afterwards.
class PluginRegistrar {
 public:
  virtual ~PluginRegistrar() = default;
  virtual void highlighter(HighlighterFactory factory) = 0;
  virtual void code_highlighter(std::string_view name, std::shared_ptr<const vorn::CodeHighlighter> highlighter) = 0;
  virtual void theme(std::string_view name, vorn::Theme theme) = 0;
  virtual void box_style(std::string_view name, const vorn::Box& box) = 0;
  virtual void renderer(std::string_view name, std::shared_ptr<const SourceRenderer> renderer) = 0;
  virtual void fence_renderer(std::string_view language, std::shared_ptr<const vorn::FenceRenderer> renderer) = 0;
  virtual void transform(std::string_view name, std::shared_ptr<const TextTransform> transform) = 0;
  // By default the value is released and nothing is recorded.
  virtual void action(std::string_view name, std::shared_ptr<const CustomAction> action);
  virtual void component(std::string_view name, std::shared_ptr<const ComponentFactory> factory);
};

// The interface every plug-in implements.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // A new value on each call, the same value every time.
  virtual PluginMetadata metadata() const = 0;
  // Offers the capabilities to `registrar` (not kept after returning).
  virtual PluginResult<vorn::Unit> register_(PluginRegistrar& registrar) const = 0;
};

}  // namespace vorn_plugin_api
