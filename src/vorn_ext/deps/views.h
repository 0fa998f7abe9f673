#pragma once
// vorn_ext::deps views: the dependency tree of a DepGraph drawn downwards from
// its roots (build and development dependencies in their own sections,
// repeats marked, crates at several versions marked, an optional depth limit,
// duplicate-only filter and summary), and the why-tree, which climbs from the
// packages matching a spec through their dependents to the roots. Both build
// an engine Tree each time they are drawn or measured, styled through the
// theme names deps.root, deps.name, deps.version, deps.duplicate,
// deps.source, deps.repeat and deps.section.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn_ext/deps/graph.h"

namespace vorn {
class Style;
class Text;
class Tree;
}  // namespace vorn

namespace vorn_ext::deps {

// A chain stops at this many levels with a note.
inline constexpr std::size_t MAX_LEVELS = 128;

using DuplicateNames = std::map<std::string, std::vector<std::string>>;

// The theme's style of the name, else the name's default ("bold", "cyan",
// ...), else the empty style.
vorn::Style theme_style(const vorn::Console& console, std::string_view name);
// The one-line label of a package: name, version, source kind, duplicate and
// repeat marks.
vorn::Text label(const DepGraph& graph, std::size_t index, const DuplicateNames& duplicates, bool repeat,
                 const vorn::Console& console);

class DepTree final : public vorn::Renderable {
 public:
  explicit DepTree(DepGraph graph);
  DepTree& kinds(std::vector<DepKind> kinds);

  DepGraph graph;
  std::optional<std::uint64_t> depth;
  std::vector<DepKind> shown{ALL_KINDS, ALL_KINDS + 3};
  bool duplicates = false;
  bool summary = false;

  vorn::Tree tree(const vorn::Console& console) const;
  vorn::Text summary_text(const vorn::Console& console) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  std::vector<bool> leads_to_duplicate(const DuplicateNames& names) const;
};

class WhyTree final : public vorn::Renderable {
 public:
  // The targets are the packages `spec` (a package id or name) finds; none is an error.
  static vorn::Result<WhyTree, DepsError> create(DepGraph graph, std::string_view spec);
  // The kinds shown; targets not reachable along them are dropped.
  WhyTree& kinds(std::vector<DepKind> kinds);

  DepGraph graph;
  std::vector<std::size_t> targets;
  std::vector<DepKind> shown{ALL_KINDS, ALL_KINDS + 3};

  vorn::Tree tree(const vorn::Console& console) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  WhyTree(DepGraph g, std::vector<std::size_t> t) : graph(std::move(g)), targets(std::move(t)) {}
};

}  // namespace vorn_ext::deps
