#pragma once
// The run's theme and code highlighting: theme files, --theme-style
// overrides, and the --highlighter / --code-theme choice.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/protocol/highlight.h"
#include "vorn/result.h"
#include "vorn/style.h"
#include "vorn/theme.h"
#include "vorn_cli/options.h"
#include "vorn_ext/registry.h"

namespace vorn_cli {

struct Cli;

using ThemeStyles = std::map<std::string, vorn::Style>;

// The styles a theme file defines; every message begins with `label`.
vorn::Result<ThemeStyles, std::string> read_theme_file(std::string_view path, std::string_view label);

// The default theme with the theme-file styles, then the --theme-style
// overrides, laid over it.
vorn::Theme cli_theme(const Cli& cli);

// The registry of a run's built-in contributions: the built-in code
// highlighter ("grammars") and the number highlighter; diagram labels wrap at
// `label_width` cells (the diagrams' default when not given).
vorn_ext::registry::ExtensionRegistry builtin_registry(std::optional<MermaidBackend> mermaid, bool dot,
                                                       std::optional<std::uint64_t> label_width = std::nullopt);
// The registry of a run: builtin_registry, then the linked plug-ins and the
// runtime plug-ins loaded for the run (plugins::add_to); contributions that
// fail to register are left out. plugin_registry has the DOT plug-in.
vorn_ext::registry::ExtensionRegistry plugin_registry(std::optional<MermaidBackend> mermaid);
vorn_ext::registry::ExtensionRegistry plugin_registry_with(std::optional<MermaidBackend> mermaid, bool dot,
                                                           std::optional<std::uint64_t> label_width = std::nullopt);

// Nothing when neither name is given; else the chosen highlighter ("grammars"
// when no name is given) with the given theme (or its default), or the error.
vorn::Result<std::optional<vorn::CodeHighlighting>, std::string> code_highlighting(
    const std::optional<std::string>& highlighter, const std::optional<std::string>& theme);

}  // namespace vorn_cli
