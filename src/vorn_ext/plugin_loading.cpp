/*
 * Sorts plug-in files by extension and adapts a loaded module's capabilities to the plug-in
 * interface. Registration wraps each capability with the declaration, the shared module and its
 * index; when the host uses it, that index goes through call_module, which caps the answer's size.
 * The answer then becomes text after its controls are handled, or is read line by line as style
 * spans. A module error surfaces as an error from a transform, leaves highlighted text alone and
 * makes a fence renderer decline.
 */
#include "vorn_ext/plugin_loading.h"

#include <fmt/format.h>

#include "vorn/ansi.h"
#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_ext/sanitize.h"
#include "vorn/utf8_text.h"

namespace vorn_ext::plugin_loading {

namespace {

using vorn_plugin_api::PluginError;
using vorn_plugin_api::abi::CapabilityKind;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Digits with an optional leading "+", no overflow.
std::optional<std::size_t> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::size_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::size_t d = static_cast<std::size_t>(c - '0');
    // Tests before multiplying: v * 10 + d fits exactly when v is at most (SIZE_MAX - d) / 10, so
    // the next line cannot wrap.
    if (v > (SIZE_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Bytes of the form 10xxxxxx continue a UTF-8 character. In "é", stored as C3 A9, offsets 0 and 2
// are boundaries and offset 1 is not.
bool on_boundary(std::string_view s, std::size_t i) {
  return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

}  // namespace

// ---- kinds and errors

RuntimeKind kind_for_path(std::string_view path) {
  // Only the final name counts: "plugins.so/readme" has no dot there and is no plug-in, while
  // "dir/Lib.SO" is Native. A path ending in a slash leaves an empty name, which is no plug-in
  // either.
  const std::size_t slash = path.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (file.empty() || file == "..") return RuntimeKind::NotPlugin;
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return RuntimeKind::NotPlugin;
  std::string ext(file.substr(dot + 1));
  if (ext.empty()) return RuntimeKind::NotPlugin;
  for (char& c : ext) {
    if (static_cast<unsigned char>(c) >= 0x80) return RuntimeKind::NotPlugin;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ext == "so" || ext == "dylib" || ext == "dll") return RuntimeKind::Native;
  if (ext == "wasm") return RuntimeKind::Wasm;
  return RuntimeKind::NotPlugin;
}

std::string_view feature(RuntimeKind kind) {
  switch (kind) {
    case RuntimeKind::Native: return "dylib-plugins";
    case RuntimeKind::Wasm: return "wasm-plugins";
    case RuntimeKind::NotPlugin: return "";
  }
  return "";
}

LoadError LoadError::not_plugin_file(std::string path) { return LoadError(Kind::NotPluginFile, std::move(path), {}); }
LoadError LoadError::missing_feature(std::string path, std::string feature) {
  return LoadError(Kind::MissingFeature, std::move(path), std::move(feature));
}
LoadError LoadError::not_vorn_plugin(std::string path, std::string message) {
  return LoadError(Kind::NotVornPlugin, std::move(path), std::move(message));
}
LoadError LoadError::abi(std::string path, vorn_plugin_api::abi::AbiError error) {
  return LoadError(Kind::Abi, std::move(path), error.display());
}
LoadError LoadError::loader(std::string path, std::string message) {
  return LoadError(Kind::Loader, std::move(path), std::move(message));
}

std::string LoadError::message() const {
  const std::string shown = vorn::utf8::lossy(path_);
  switch (kind_) {
    case Kind::NotPluginFile:
      return fmt::format("plugin {}: not a plugin file; expected .wasm, or a native library (.so, .dylib, .dll)", shown);
    case Kind::MissingFeature:
      return fmt::format("plugin {}: this build cannot load it; it needs the {} feature", shown, detail_);
    case Kind::NotVornPlugin:
      return fmt::format("plugin {}: not a vorn plugin: {}", shown, detail_);
    case Kind::Abi:
    case Kind::Loader:
      return fmt::format("plugin {}: {}", shown, detail_);
  }
  return detail_;
}

// The file system is not consulted, so a path that does not exist gets the same answer as one that
// does: "x.wasm" fails naming the wasm-plugins feature either way.
vorn::Result<std::unique_ptr<RuntimePlugin>, LoadError> load(std::string_view path) {
  const RuntimeKind kind = kind_for_path(path);
  if (kind == RuntimeKind::NotPlugin) return vorn::err(LoadError::not_plugin_file(std::string(path)));
  return vorn::err(LoadError::missing_feature(std::string(path), std::string(feature(kind))));
}

// ---- the plug-in

vorn::Result<std::string, std::string> call_module(const Module& module, std::uint32_t index, std::string_view input,
                                                   std::uint32_t width) {
  vorn::Result<std::string, std::string> r = module.call(index, input, width);
  // An answer of exactly MAX_OUTPUT bytes passes, and an error from the module is handed on
  // unchanged.
  if (r && r->size() > MAX_OUTPUT)
    return vorn::err(fmt::format("the plugin returned {} bytes; at most {} are accepted", r->size(), MAX_OUTPUT));
  return r;
}

vorn_plugin_api::PluginMetadata RuntimePlugin::metadata() const {
  vorn_plugin_api::PluginMetadata m(declaration_.name, declaration_.name, declaration_.version);
  if (!declaration_.description.empty()) m.description = declaration_.description;
  return m;
}

vorn_plugin_api::PluginResult<vorn::Unit> RuntimePlugin::register_(vorn_plugin_api::PluginRegistrar& registrar) const {
  // The position in the declaration doubles as the index given to the module's call, so the two
  // must number capabilities alike.
  for (std::size_t i = 0; i < declaration_.capabilities.size(); ++i) {
    const vorn_plugin_api::abi::AbiCapability& cap = declaration_.capabilities[i];
    switch (cap.kind) {
      case CapabilityKind::Transform:
        registrar.transform(cap.name, std::make_shared<const Capability>(declaration_, module_, i));
        break;
      case CapabilityKind::FenceMarkup:
      case CapabilityKind::FenceAnsi:
        registrar.fence_renderer(cap.name, std::make_shared<const Capability>(declaration_, module_, i));
        break;
      case CapabilityKind::Highlighter: {
        // The factory captures copies instead of this, so it can run after the plug-in object is
        // gone; each run creates a fresh highlighter that shares the module.
        auto declaration = declaration_;
        auto module = module_;
        registrar.highlighter([declaration, module, i]() -> std::unique_ptr<vorn::Highlighter> {
          return std::make_unique<Capability>(declaration, module, i);
        });
        break;
      }
    }
  }
  return vorn::Unit{};
}

// ---- capabilities

vorn_plugin_api::PluginResult<vorn::Text> Capability::transform(vorn::Text text) const {
  // Only the characters are sent, so styles on the incoming text do not survive. A transform has
  // no width to pass, hence the 0.
  auto r = call_module(*module_, static_cast<std::uint32_t>(index_), text.plain(), 0);
  if (!r)
    return vorn::err(
        PluginError::other(fmt::format("plugin {}: {}", vorn_plugin_api::quoted(declaration_.name), r.error())));
  return vorn::Text(sanitize::sanitize_terminal_controls(*r));
}

void apply_highlight_answer(vorn::Text& text, std::string_view answer) {
  const std::string_view plain = text.plain();
  // Counts spans applied, not lines read, so skipped lines do not use up MAX_SPANS.
  std::size_t applied = 0;
  std::size_t at = 0;
  while (at <= answer.size() && applied < MAX_SPANS) {
    std::size_t nl = answer.find('\n', at);
    std::string_view line = answer.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    // Moving one past the end stops the loop after a last line without a line break; an answer
    // that ends in one yields a final empty line, which is skipped.
    at = nl == std::string_view::npos ? answer.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    const std::size_t a = line.find(' ');
    if (a == std::string_view::npos) continue;
    // Only the first two spaces split the line, so "0 5 bold red" gives 0, 5 and the style "bold
    // red". A doubled space between the numbers makes an empty field, and the line is skipped.
    const std::size_t b = line.find(' ', a + 1);
    if (b == std::string_view::npos) continue;
    auto start = parse_unsigned(line.substr(0, a));
    auto end = parse_unsigned(line.substr(a + 1, b - a - 1));
    if (!start || !end) continue;
    vorn::VornResult<vorn::Style> style = vorn::Style::parse(trim(line.substr(b + 1)));
    if (!style) continue;
    // Empty, reversed, out-of-range or character-splitting spans are dropped one by one, so a bad
    // line does not spoil the others.
    if (*start >= *end || *end > plain.size() || !on_boundary(plain, *start) || !on_boundary(plain, *end)) continue;
    text.stylize(vorn::StyleType(style->clear_meta_and_links()), *start, *end);
    ++applied;
  }
}

void Capability::highlight(vorn::Text& text) const {
  auto r = call_module(*module_, static_cast<std::uint32_t>(index_), text.plain(), 0);
  if (!r) return;
  apply_highlight_answer(text, *r);
}

std::optional<std::vector<vorn::Segment>> Capability::render_fence(std::string_view, std::string_view code,
                                                                   const vorn::Console& console,
                                                                   const vorn::ConsoleOptions& options) const {
  // Clamped first, since a plain cast of a larger width would wrap to a small number.
  const std::uint32_t width =
      static_cast<std::uint32_t>(std::min<std::size_t>(options.max_width, UINT32_MAX));
  auto r = call_module(*module_, static_cast<std::uint32_t>(index_), code, width);
  if (!r) return std::nullopt;
  // An index beyond the declaration reads as Transform, which ends in the plain text branch below.
  const CapabilityKind kind = index_ < declaration_.capabilities.size() ? declaration_.capabilities[index_].kind
                                                                         : CapabilityKind::Transform;
  vorn::Text text;
  if (kind == CapabilityKind::FenceMarkup) {
    vorn::VornResult<vorn::Text> parsed = vorn::markup::render(sanitize::sanitize_terminal_controls(*r));
    if (!parsed) return std::nullopt;
    text = std::move(parsed).value();
  } else if (kind == CapabilityKind::FenceAnsi) {
    text = vorn::from_ansi(sanitize::sanitize_ansi_for_decoder(*r));
  } else {
    text = vorn::Text(sanitize::sanitize_terminal_controls(*r));
  }
  // Both forms of span style are handled: a name is parsed here so that a link or metadata within
  // it can be dropped, and a ready style is stripped directly. A name that does not parse stays as
  // it is.
  std::vector<vorn::Span> spans = text.spans();
  for (vorn::Span& span : spans) {
    if (const std::string* name = span.style.as_name()) {
      vorn::VornResult<vorn::Style> parsed = vorn::Style::parse(*name);
      if (parsed) span.style = vorn::StyleType(parsed->clear_meta_and_links());
    } else if (const vorn::Style* st = span.style.as_style()) {
      span.style = vorn::StyleType(st->clear_meta_and_links());
    }
  }
  text.set_spans(std::move(spans));
  return vorn::text_render::render(text, console, options);
}

}  // namespace vorn_ext::plugin_loading
