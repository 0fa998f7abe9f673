#pragma once
// Options of the dependency-tree and DOT graph sources.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/family.h"

namespace vorn_diagram::dot {
class Dot;
}

namespace vorn_cli::sources {

enum class DotBackend : std::uint8_t { Text, Graphviz, Off };

struct DotBackendParse {
  // Exactly "text", "graphviz" or "off"; else "unknown DOT backend {} (text,
  // graphviz, off)", the value quoted.
  static vorn::Result<DotBackend, std::string> parse(std::string_view text);
};

struct GraphSourceOptions {
  std::optional<std::string> metadata;
  std::optional<std::string> why;
  std::optional<std::uint64_t> depth;
  bool graph = false;
  bool duplicates = false;
  bool no_dev = false;

  OptionOutcome parse_option(std::string_view word, const std::string* next);
  // The given graph options in the order --metadata, --why, --graph, --depth,
  // --duplicates, --no-dev.
  std::optional<std::string_view> first_given() const;
};

// The `Dot` renderable of a DOT text, parsed now: a parse failure is the
// data failure "{name}: {error}", the resource name ("<stdin>" for none or
// "-"). Its labels wrap at `label_width` cells (the default when not given).
vorn::Result<std::unique_ptr<vorn_diagram::dot::Dot>, std::string> dot(
    std::string_view text, const std::optional<std::string>& resource,
    std::optional<std::uint64_t> label_width = std::nullopt);

// The name a schema path is shown by: "<stdin>" for "-", else its last
// component (split at "/" and "\\").
std::string shown_name(std::string_view path);

// What the schema command shows, or why it cannot: the failure's exit class
// (2 usage, 3 input, 4 data) and message.
struct SchemaFailure {
  std::uint8_t status = 4;
  std::string message;
};

// One schema as a tree (none or one path; "-" is standard input), or two
// compared, breaking changes marked. Usage failures "only one schema can come
// from stdin" and "schema takes one schema, or two to compare: vorn schema
// OLD NEW"; input "cannot read {}: {}" or the fetch's message; data "{path}:
// {error}" for a text that is not JSON.
vorn::Result<std::unique_ptr<vorn::Renderable>, SchemaFailure> schema(const std::vector<std::string>& paths,
                                                                      const EncodingChoice& encoding);

// Writes Graphviz's own SVG of `text` to `path`; true when it was written.
// Otherwise a warning on standard error says why and that the text drawing is
// exported instead.
bool graphviz_svg(std::string_view text, const std::string& path);

}  // namespace vorn_cli::sources
