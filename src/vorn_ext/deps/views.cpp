/*
 * Turns a DepGraph into trees of labelled packages, either down from the graph's roots or up from
 * chosen targets. Each build first asks the graph for the duplicate names under the shown kinds,
 * then hands them to a short-lived builder, TreeBuild or WhyBuild, that recurses over package
 * indices. The calls of one build share its expanded flags, so later sightings of an opened
 * package become marked leaves, which also ends cycles. Both builders take node text from
 * member_label, and hidden_root joins the finished nodes.
 */
#include "vorn_ext/deps/views.h"

#include <fmt/format.h>

#include <algorithm>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/tree.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::deps {

namespace {

constexpr std::pair<std::string_view, std::string_view> DEFAULTS[] = {
    {"deps.root", "bold"},      {"deps.name", "none"},        {"deps.version", "cyan"},
    {"deps.duplicate", "bold yellow"}, {"deps.source", "dim"}, {"deps.repeat", "dim"},
    {"deps.section", "dim italic"},
};

// The source kind shown after the version; none for a workspace member from
// a path and for the default public registry.
std::optional<std::string_view> source_kind(const DepGraph& graph, std::size_t index, bool member) {
  const std::optional<std::string>& source = graph.packages[index].source;
  if (!source) return member ? std::nullopt : std::optional<std::string_view>("(path)");
  if (source->starts_with("git+")) return "(git)";
  if (source->find("github.com/rust-lang/crates.io-index") != std::string::npos ||
      source->starts_with("sparse+https://index.crates.io/"))
    return std::nullopt;
  return "(registry)";
}

std::string one_line(std::string_view text) { return sanitize::sanitize_single_line(text); }

vorn::Tree section_node(std::string_view heading, const vorn::Console& console) {
  return vorn::Tree(vorn::Cell(vorn::Text::styled(heading, theme_style(console, "deps.section"))));
}

vorn::Tree depth_note(const vorn::Console& console) {
  return vorn::Tree(vorn::Cell(vorn::Text::styled(
      fmt::format("\u2026 (deeper levels not shown: the tree stops at {} levels)", MAX_LEVELS),
      theme_style(console, "deps.section"))));
}

// A single node becomes the root itself; several hang side by side under a blank root flagged as
// hidden. With no nodes the result is that blank root without children.
vorn::Tree hidden_root(std::vector<vorn::Tree> nodes) {
  if (nodes.size() == 1) return std::move(nodes.front());
  vorn::Tree root{vorn::Cell(vorn::Text())};
  root.hide_root = true;
  for (vorn::Tree& n : nodes) root.add_tree(std::move(n));
  return root;
}

vorn::Text member_label(const DepGraph& graph, std::size_t index, const DuplicateNames& duplicates, bool repeat,
                        bool member, const vorn::Console& console);

struct TreeBuild {
  const DepTree& view;
  const DuplicateNames& duplicates;
  const std::vector<bool>* marks;  // the duplicates filter, when on
  // A top node can list dev dependencies and a nested one cannot, so the two forms are tracked
  // apart: package 3 uses key 7 at the top and key 6 below.
  std::vector<bool> expanded;      // per (package, top-level) key: index * 2 + top
  const vorn::Console& console;
  const std::vector<bool> members = view.graph.member_marks();

  vorn::Tree subtree(std::size_t index, std::size_t depth, bool top) {
    const DepGraph& g = view.graph;
    std::vector<const Dep*> candidates;
    for (const Dep& d : g.edges[index])
      if (!marks || (*marks)[d.package]) candidates.push_back(&d);
    bool expand = false, repeat = false;
    // At the depth limit a package stays a plain leaf and its key stays unset, so a later,
    // shallower sighting can still expand. With a limit of 1, roots at depth 0 expand and their
    // children do not.
    if (!candidates.empty() && (!view.depth || depth < *view.depth)) {
      const std::size_t key = index * 2 + (top ? 1 : 0);
      expand = !expanded[key];
      repeat = !expand;
      // Set before recursing into the children, so a package that depends on itself through a
      // cycle meets its own key and ends as a repeat.
      expanded[key] = true;
    }
    // The top form covers the kinds of the nested one, so a later nested sighting counts as a
    // repeat. The reverse does not hold: a nested expansion leaves the top key unset.
    if (top) expanded[index * 2] = true;
    vorn::Tree node(vorn::Cell(member_label(g, index, duplicates, repeat, members[index], console)));
    if (!expand) return node;
    // Bounds the recursion when no smaller depth is set. A depth limit of 128 or less ends the
    // chain before this test, without the note.
    if (depth >= MAX_LEVELS) {
      node.add_tree(depth_note(console));
      return node;
    }
    for (DepKind kind : ALL_KINDS) {
      if (!has_kind(view.shown, kind) || (!top && kind == DepKind::Dev)) continue;
      std::vector<vorn::Tree> children;
      // A dependency of several kinds is listed under each kind drawn here. If the first listing
      // expanded it, the later ones carry the repeat mark.
      for (const Dep* d : candidates)
        if (has_kind(d->kinds, kind)) children.push_back(subtree(d->package, depth + 1, false));
      if (children.empty()) continue;
      if (kind == DepKind::Normal) {
        for (vorn::Tree& c : children) node.add_tree(std::move(c));
        continue;
      }
      vorn::Tree section = section_node(kind == DepKind::Build ? "[build-dependencies]" : "[dev-dependencies]", console);
      for (vorn::Tree& c : children) section.add_tree(std::move(c));
      node.add_tree(std::move(section));
    }
    return node;
  }
};

struct WhyBuild {
  const WhyTree& view;
  const DuplicateNames& duplicates;
  const Dependents& dependents;
  std::vector<bool> expanded;
  const vorn::Console& console;
  const std::vector<bool> members = view.graph.member_marks();
  const std::vector<bool> roots = view.graph.root_marks();

  vorn::Tree up(std::size_t index, const std::vector<DepKind>* kinds, std::size_t depth) {
    const DepGraph& g = view.graph;
    bool expand = false, repeat = false;
    // Roots end the climb even when something depends on them, and like packages without
    // dependents they never carry the repeat mark.
    if (!roots[index] && !dependents[index].empty()) {
      expand = !expanded[index];
      repeat = !expand;
      expanded[index] = true;
    }
    vorn::Text text = member_label(g, index, duplicates, repeat, members[index], console);
    // The kinds belong to the edge that led the climb here; a target has none and passes null. An
    // edge with Build and Dev gets both names in one bracket, while one that includes Normal gets
    // no bracket.
    if (kinds && !has_kind(*kinds, DepKind::Normal)) {
      std::string names;
      for (DepKind k : *kinds) {
        if (!names.empty()) names += ", ";
        names += kind_name(k);
      }
      text.append(fmt::format(" [{}]", names), theme_style(console, "deps.section"));
    }
    vorn::Tree node{vorn::Cell(std::move(text))};
    if (!expand) return node;
    if (depth >= MAX_LEVELS) {
      node.add_tree(depth_note(console));
      return node;
    }
    for (const auto& [dependent, edge_kinds] : dependents[index]) node.add_tree(up(dependent, &edge_kinds, depth + 1));
    return node;
  }
};

std::vector<vorn::Segment> render_with_summary(const vorn::Tree& tree, const vorn::Text* summary,
                                               const vorn::Console& console, const vorn::ConsoleOptions& options) {
  std::vector<vorn::Segment> out = tree.vorn_render(console, options);
  if (!summary) return out;
  // Looks back past empty segments to the last one with text and ends its line if still open, so
  // the summary starts on a fresh line. The push_back may invalidate the reverse iterators, so the
  // loop has to break straight after it.
  for (auto it = out.rbegin(); it != out.rend(); ++it) {
    if (it->text.empty()) continue;
    if (!it->text.ends_with('\n')) out.push_back(vorn::Segment::line());
    break;
  }
  std::vector<vorn::Segment> more = vorn::TextRenderable(*summary).vorn_render(console, options);
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return out;
}

// Parts come in a fixed order and the optional ones bring their own leading space, for example foo
// v1.2.0 (git) (duplicate) (*). The duplicate style replaces both the name and the version style.
// The member flag, not the position in the tree, selects deps.root over deps.name.
vorn::Text member_label(const DepGraph& graph, std::size_t index, const DuplicateNames& duplicates, bool repeat,
                        bool member, const vorn::Console& console) {
  const Package& p = graph.packages[index];
  const bool duplicate = duplicates.contains(p.name);
  const vorn::Style dup = theme_style(console, "deps.duplicate");
  vorn::Text text;
  text.append(one_line(p.name), duplicate ? dup : theme_style(console, member ? "deps.root" : "deps.name"));
  text.append(" ");
  text.append(one_line(fmt::format("v{}", p.version)), duplicate ? dup : theme_style(console, "deps.version"));
  if (std::optional<std::string_view> kind = source_kind(graph, index, member)) {
    text.append(" ");
    text.append(*kind, theme_style(console, "deps.source"));
  }
  if (duplicate) {
    text.append(" ");
    text.append("(duplicate)", dup);
  }
  if (repeat) {
    text.append(" ");
    text.append("(*)", theme_style(console, "deps.repeat"));
  }
  return text;
}

}  // namespace

vorn::Style theme_style(const vorn::Console& console, std::string_view name) {
  if (const vorn::Style* s = console.theme().get(name)) return *s;
  for (const auto& [n, definition] : DEFAULTS)
    if (n == name) return vorn::Style::parse_or_null(definition);
  return vorn::Style();
}

vorn::Text label(const DepGraph& graph, std::size_t index, const DuplicateNames& duplicates, bool repeat,
                 const vorn::Console& console) {
  return member_label(graph, index, duplicates, repeat, graph.is_member(index), console);
}

// ---------------------------------------------------------------- DepTree

DepTree::DepTree(DepGraph g) : graph(std::move(g)) {}

DepTree& DepTree::kinds(std::vector<DepKind> k) {
  shown = std::move(k);
  return *this;
}

// Finds the packages from which a duplicated one can be reached, itself included. Edges are
// reversed first, then the walk climbs from each duplicate: with a to b to c and c duplicated, it
// marks c, b and a.
std::vector<bool> DepTree::leads_to_duplicate(const DuplicateNames& names) const {
  const std::size_t n = graph.packages.size();
  std::vector<std::vector<std::size_t>> parents(n);
  const std::vector<bool> roots = graph.root_marks();
  for (std::size_t p = 0; p < n; ++p) {
    const bool root = roots[p];
    for (const Dep& d : graph.edges[p])
      if (follows(d.kinds, shown, root)) parents[d.package].push_back(p);
  }
  std::vector<bool> marks(n, false);
  std::vector<std::size_t> stack;
  for (std::size_t p = 0; p < n; ++p)
    if (names.contains(graph.packages[p].name)) stack.push_back(p);
  while (!stack.empty()) {
    const std::size_t p = stack.back();
    stack.pop_back();
    // A package can be pushed more than once before it is popped, so the mark is checked again
    // here; this also ends cycles.
    if (marks[p]) continue;
    marks[p] = true;
    for (std::size_t parent : parents[p])
      if (!marks[parent]) stack.push_back(parent);
  }
  return marks;
}

vorn::Tree DepTree::tree(const vorn::Console& console) const {
  const DuplicateNames names = graph.duplicates_in(shown);
  std::optional<std::vector<bool>> marks;
  if (duplicates) marks = leads_to_duplicate(names);
  // The flag vector has two slots per package to fit the builder's keys. The builder keeps just a
  // pointer to marks, which must therefore live until the nodes are built.
  TreeBuild build{*this, names, marks ? &*marks : nullptr, std::vector<bool>(graph.packages.size() * 2, false), console};
  std::vector<vorn::Tree> nodes;
  for (std::size_t r : graph.roots)
    if (!marks || (*marks)[r]) nodes.push_back(build.subtree(r, 0, true));
  return hidden_root(std::move(nodes));
}

vorn::Text DepTree::summary_text(const vorn::Console& console) const {
  const DuplicateNames names = graph.duplicates_in(shown);
  const vorn::Style section = theme_style(console, "deps.section");
  if (names.empty()) return vorn::Text::styled("no crate is resolved at more than one version", section);
  vorn::Text text;
  bool first = true;
  // One line per name, such as duplicate: foo v1.0.0, v2.0.0, with breaks between the lines and
  // none after the last.
  for (const auto& [name, versions] : names) {
    if (!first) text.append("\n");
    first = false;
    text.append("duplicate: ", section);
    text.append(one_line(name), theme_style(console, "deps.duplicate"));
    std::string list;
    for (const std::string& v : versions) {
      if (!list.empty()) list += ", ";
      list += fmt::format("v{}", v);
    }
    text.append(" " + one_line(list));
  }
  return text;
}

std::vector<vorn::Segment> DepTree::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  const vorn::Tree t = tree(console);
  if (!summary) return render_with_summary(t, nullptr, console, options);
  const vorn::Text s = summary_text(console);
  return render_with_summary(t, &s, console, options);
}

vorn::Measurement DepTree::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  vorn::Measurement m = tree(console).measure(console, options);
  if (summary) {
    const vorn::Measurement s = vorn::TextRenderable(summary_text(console)).measure(console, options);
    m.minimum = std::max(m.minimum, s.minimum);
    m.maximum = std::max(m.maximum, s.maximum);
  }
  return m;
}

// ---------------------------------------------------------------- WhyTree

vorn::Result<WhyTree, DepsError> WhyTree::create(DepGraph graph, std::string_view spec) {
  // The search must come before the graph is moved into the result. It yields package indices,
  // which stay valid for the moved graph.
  std::vector<std::size_t> targets = graph.find(spec);
  if (targets.empty())
    return vorn::err(DepsError{fmt::format("no package {} in the dependency graph", vorn::json::quote_py(spec, false))});
  return WhyTree(std::move(graph), std::move(targets));
}

WhyTree& WhyTree::kinds(std::vector<DepKind> k) {
  shown = std::move(k);
  // Targets are erased for good, so a later call with more kinds does not bring them back.
  const std::vector<bool> marks = graph.reachable(shown);
  std::erase_if(targets, [&](std::size_t t) { return !marks[t]; });
  return *this;
}

vorn::Tree WhyTree::tree(const vorn::Console& console) const {
  const DuplicateNames names = graph.duplicates_in(shown);
  const Dependents dependents = graph.dependents(shown);
  WhyBuild build{*this, names, dependents, std::vector<bool>(graph.packages.size(), false), console};
  std::vector<vorn::Tree> nodes;
  // Targets share one set of expanded flags, so a dependent already opened under one target is
  // marked as a repeat under the next.
  for (std::size_t t : targets) nodes.push_back(build.up(t, nullptr, 0));
  return hidden_root(std::move(nodes));
}

std::vector<vorn::Segment> WhyTree::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return tree(console).vorn_render(console, options);
}

vorn::Measurement WhyTree::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return tree(console).measure(console, options);
}

}  // namespace vorn_ext::deps
