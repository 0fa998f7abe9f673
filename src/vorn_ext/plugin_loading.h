// vorn_ext::plugin_loading: plug-ins that live in files of their own.
//
// A plug-in file is a native library (.so, .dylib, .dll) or a WebAssembly
// module (.wasm), recognised by its extension. This build has no loader for
// either: `load` names the kind and refuses it with the build feature that
// its loader needs, without opening the file. The adapters that turn a loaded
// module's capabilities into a transform, a highlighter or a fence renderer
// are complete all the same. Whatever a module answers is treated as
// untrusted: controls are made inert, styles lose links and metadata, and an
// answer above 4 MiB is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/highlight.h"
#include "vorn/result.h"
#include "vorn/text.h"
#include "vorn_plugin_api/abi.h"
#include "vorn_plugin_api/plugin.h"

namespace vorn_ext::plugin_loading {

// The largest answer a module may give, in bytes.
inline constexpr std::size_t MAX_OUTPUT = 4194304;
// The most spans one highlighter answer applies.
inline constexpr std::size_t MAX_SPANS = 10000;

enum class RuntimeKind { Native, Wasm, NotPlugin };

// The kind of a file by its extension (after the last dot of the final file
// name, ASCII case ignored); a name that only starts with a dot has none.
RuntimeKind kind_for_path(std::string_view path);
// "dylib-plugins", "wasm-plugins", or empty for NotPlugin.
std::string_view feature(RuntimeKind kind);
// Whether this build has the loader for files of `kind`: it has neither.
constexpr bool can_load(RuntimeKind) { return false; }

class LoadError {
 public:
  enum class Kind { NotPluginFile, MissingFeature, NotVornPlugin, Abi, Loader };

  static LoadError not_plugin_file(std::string path);
  static LoadError missing_feature(std::string path, std::string feature);
  static LoadError not_vorn_plugin(std::string path, std::string message);
  static LoadError abi(std::string path, vorn_plugin_api::abi::AbiError error);
  static LoadError loader(std::string path, std::string message);

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  // The exact display text, e.g. "plugin {path}: this build cannot load it;
  // it needs the {feature} feature".
  std::string message() const;

 private:
  LoadError(Kind kind, std::string path, std::string detail) : kind_(kind), path_(std::move(path)), detail_(std::move(detail)) {}
  Kind kind_;
  std::string path_;    // shown with malformed UTF-8 as U+FFFD
  std::string detail_;  // feature, message or the ABI error's text
};

// A loaded module: one operation that runs a capability over a text.
class Module {
 public:
  virtual ~Module() = default;
  // The output text, or the module's error message.
  virtual vorn::Result<std::string, std::string> call(std::uint32_t index, std::string_view input,
                                                      std::uint32_t width) const = 0;
};

// Calls `module`; an answer above MAX_OUTPUT is refused with "the plugin
// returned {n} bytes; at most 4194304 are accepted".
vorn::Result<std::string, std::string> call_module(const Module& module, std::uint32_t index, std::string_view input,
                                                   std::uint32_t width);

// A loaded plug-in file, adapted to the plug-in interface.
class RuntimePlugin final : public vorn_plugin_api::Plugin {
 public:
  RuntimePlugin(vorn_plugin_api::abi::PluginAbi declaration, std::shared_ptr<const Module> module)
      : declaration_(std::move(declaration)), module_(std::move(module)) {}

  const vorn_plugin_api::abi::PluginAbi& declaration() const { return declaration_; }

  // Id and name are the declared name; the description only when not empty.
  vorn_plugin_api::PluginMetadata metadata() const override;
  // One registration per declared capability, in order; always succeeds.
  vorn_plugin_api::PluginResult<vorn::Unit> register_(vorn_plugin_api::PluginRegistrar& registrar) const override;

  // call_module over this plug-in's module.
  vorn::Result<std::string, std::string> call(std::uint32_t index, std::string_view input, std::uint32_t width) const {
    return call_module(*module_, index, input, width);
  }

 private:
  vorn_plugin_api::abi::PluginAbi declaration_;
  std::shared_ptr<const Module> module_;
};

// One declared capability of a loaded plug-in; used as a transform, a
// highlighter or a fence renderer as registration handed it on.
class Capability final : public vorn_plugin_api::TextTransform, public vorn::Highlighter, public vorn::FenceRenderer {
 public:
  // Holds its own copy of the declaration and a share of the module, so the
  // module stays loaded while any capability is held.
  Capability(vorn_plugin_api::abi::PluginAbi declaration, std::shared_ptr<const Module> module, std::size_t index)
      : declaration_(std::move(declaration)), module_(std::move(module)), index_(index) {}

  // The answer as a new plain text (controls made inert); a module error
  // fails with Other "plugin {quoted name}: {message}".
  vorn_plugin_api::PluginResult<vorn::Text> transform(vorn::Text text) const override;
  // Applies the answer's "start end style" lines (byte offsets) as spans; an
  // error leaves the text as it was.
  void highlight(vorn::Text& text) const override;
  // Draws the answer as markup, ANSI text or plain text by the capability's
  // kind; an error or invalid markup declines.
  std::optional<std::vector<vorn::Segment>> render_fence(std::string_view language, std::string_view code,
                                                         const vorn::Console& console,
                                                         const vorn::ConsoleOptions& options) const override;

 private:
  vorn_plugin_api::abi::PluginAbi declaration_;
  std::shared_ptr<const Module> module_;
  std::size_t index_;
};

// Applies a highlighter answer to `text` (the rules of Capability::highlight).
void apply_highlight_answer(vorn::Text& text, std::string_view answer);

// Recognises the file kind and, in this build, always refuses: a file that is
// not a plug-in, or a kind whose loader is not built in.
vorn::Result<std::unique_ptr<RuntimePlugin>, LoadError> load(std::string_view path);

}  // namespace vorn_ext::plugin_loading
