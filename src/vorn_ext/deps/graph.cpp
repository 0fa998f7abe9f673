/*
 * Turns the JSON text of cargo metadata into a graph of packages linked by index, then answers
 * queries over it. Text goes through the parser to from_value, which checks every id it stores
 * against the package table, so the later queries index the vectors without bounds checks.
 * Reachability is the base query: the dependents and duplicates views first compute its marks and
 * then look only at marked packages. The queries are const and cache nothing, so each call walks
 * the graph again. Version ordering for lookups and duplicates comes from one shared comparison.
 */
#include "vorn_ext/deps/graph.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "vorn/json.h"

namespace vorn_ext::deps {

namespace {

using vorn::json::Node;

// The member of an object (the last of repeated keys), or nullptr.
const Node* member(const Node& object, std::string_view key) {
  // A lookup on anything but an object counts as an absent key, so callers can probe unvalidated
  // input without checking its shape first.
  if (object.kind() != Node::Kind::Object) return nullptr;
  const Node* found = nullptr;
  for (const Node::Member& m : object.members())
    if (m.first == key) found = &m.second;
  return found;
}

// A missing key and a value of the wrong type both give nullptr. The pointer refers into the JSON
// tree, so it must not outlive the node.
const std::string* string_member(const Node& object, std::string_view key) {
  const Node* n = member(object, key);
  return n && n->kind() == Node::Kind::String ? &n->text() : nullptr;
}

const Node::Array* array_member(const Node& object, std::string_view key) {
  const Node* n = member(object, key);
  return n && n->kind() == Node::Kind::Array ? &n->elements() : nullptr;
}

DepsError no_member(std::string_view name) { return {fmt::format("not cargo metadata: no `{}`", name)}; }

}  // namespace

bool has_kind(std::span<const DepKind> kinds, DepKind k) {
  return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
}

std::string_view kind_name(DepKind kind) {
  switch (kind) {
    case DepKind::Normal: return "normal";
    case DepKind::Build: return "build";
    case DepKind::Dev: return "dev";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind lacks a case.
  return "normal";
}

// With all kinds asked for and from_root false, an edge of {Dev} does not pass, while {Build, Dev}
// passes through Build.
bool follows(std::span<const DepKind> edge, std::span<const DepKind> kinds, bool from_root) {
  for (DepKind k : edge)
    if ((from_root || k != DepKind::Dev) && has_kind(kinds, k)) return true;
  return false;
}

// The parsed tree dies on return, which is fine because from_value copies every string it keeps
// into the graph.
vorn::Result<DepGraph, DepsError> DepGraph::from_json(std::string_view text) {
  vorn::VornResult<Node> parsed = vorn::json::Parser::parse(text);
  if (!parsed) return vorn::err(DepsError{fmt::format("not cargo metadata JSON: {}", parsed.error().message())});
  return from_value(*parsed);
}

vorn::Result<DepGraph, DepsError> DepGraph::from_value(const vorn::json::Node& value) {
  DepGraph g;
  const Node::Array* packages = array_member(value, "packages");
  if (!packages) return vorn::err(no_member("packages"));
  // Keys are views of the id strings held in g.packages, so the map is filled only after the last
  // push_back. If two packages share an id, the later index wins, though both stay in the list.
  std::unordered_map<std::string_view, std::size_t> ids;
  ids.reserve(packages->size());
  g.packages.reserve(packages->size());
  for (const Node& p : *packages) {
    const std::string* id = string_member(p, "id");
    const std::string* name = string_member(p, "name");
    const std::string* version = string_member(p, "version");
    if (!id || !name || !version)
      return vorn::err(DepsError{"not cargo metadata: a package has no id, name or version"});
    Package package{*id, *name, *version, std::nullopt};
    // The source is optional: null, as cargo writes for local path packages, or absent leaves it
    // nullopt instead of failing.
    if (const std::string* source = string_member(p, "source")) package.source = *source;
    g.packages.push_back(std::move(package));
  }
  // The map points into the packages, which no longer move.
  for (std::size_t i = 0; i < g.packages.size(); ++i) ids[g.packages[i].id] = i;
  // Every index stored in members, edges and roots comes through here, which keeps them all below
  // packages.size(). An unknown id fails the whole load.
  const auto lookup = [&](std::string_view id) -> vorn::Result<std::size_t, DepsError> {
    auto it = ids.find(id);
    if (it == ids.end())
      return vorn::err(DepsError{fmt::format("cargo metadata names an unknown package {}", vorn::json::quote_py(id, false))});
    return it->second;
  };
  const Node::Array* members = array_member(value, "workspace_members");
  if (!members) return vorn::err(no_member("workspace_members"));
  for (const Node& m : *members) {
    if (m.kind() != Node::Kind::String) continue;
    auto i = lookup(m.text());
    if (!i) return vorn::err(std::move(i.error()));
    g.members.push_back(*i);
  }
  const Node* resolve = member(value, "resolve");
  if (!resolve || resolve->kind() == Node::Kind::Null)
    return vorn::err(DepsError{"cargo metadata has no `resolve`: it was run with --no-deps"});
  const Node::Array* nodes = array_member(*resolve, "nodes");
  if (!nodes) return vorn::err(no_member("resolve.nodes"));
  // Gives every package a list up front, so edges[p] is valid even for a package that has no
  // resolve node.
  g.edges.assign(g.packages.size(), {});
  static const std::string EMPTY;
  for (const Node& node : *nodes) {
    const std::string* id = string_member(node, "id");
    auto at = lookup(id ? *id : EMPTY);
    if (!at) return vorn::err(std::move(at.error()));
    std::vector<Dep> list;
    // The detailed list wins whenever it is an array, even an empty one. The plain id list is the
    // fallback and carries no kinds, so its edges all become Normal.
    if (const Node::Array* deps = array_member(node, "deps")) {
      for (const Node& d : *deps) {
        const std::string* pkg = string_member(d, "pkg");
        auto target = lookup(pkg ? *pkg : EMPTY);
        if (!target) return vorn::err(std::move(target.error()));
        Dep dep{*target, {}};
        if (const Node::Array* kinds = array_member(d, "dep_kinds")) {
          for (const Node& k : *kinds) {
            const std::string* kind = string_member(k, "kind");
            // A null, absent or unrecognised kind falls through to Normal; cargo writes null for
            // ordinary dependencies.
            dep.kinds.push_back(kind && *kind == "build" ? DepKind::Build
                                : kind && *kind == "dev" ? DepKind::Dev
                                                         : DepKind::Normal);
          }
          // Sorting comes first because unique drops only adjacent repeats: dev, null, dev becomes
          // {Normal, Dev}.
          std::sort(dep.kinds.begin(), dep.kinds.end());
          dep.kinds.erase(std::unique(dep.kinds.begin(), dep.kinds.end()), dep.kinds.end());
        }
        // Keeps the list from ever being empty; follows would never let an edge without kinds
        // pass.
        if (dep.kinds.empty()) dep.kinds = {DepKind::Normal};
        list.push_back(std::move(dep));
      }
    } else if (const Node::Array* dependencies = array_member(node, "dependencies")) {
      for (const Node& d : *dependencies) {
        if (d.kind() != Node::Kind::String) continue;
        auto target = lookup(d.text());
        if (!target) return vorn::err(std::move(target.error()));
        list.push_back({*target, {DepKind::Normal}});
      }
    }
    std::stable_sort(list.begin(), list.end(), [&](const Dep& a, const Dep& b) {
      const Package& pa = g.packages[a.package];
      const Package& pb = g.packages[b.package];
      if (pa.name != pb.name) return pa.name < pb.name;
      return pa.version < pb.version;
    });
    // A second node for the same package replaces the earlier list, it does not add to it.
    g.edges[*at] = std::move(list);
  }
  // A named root is the only root, even when the workspace has more members. A virtual workspace
  // has a null root, so all its members become roots.
  if (const std::string* root = string_member(*resolve, "root")) {
    auto i = lookup(*root);
    if (!i) return vorn::err(std::move(i.error()));
    g.roots = {*i};
  } else {
    g.roots = g.members;
    // Only the roots are sorted; members keep the order of the input.
    std::stable_sort(g.roots.begin(), g.roots.end(),
                     [&](std::size_t a, std::size_t b) { return g.packages[a].name < g.packages[b].name; });
  }
  return g;
}

// "1.10.0" against "1.9.0" ties on 1, then 10 beats 9, so the first is greater. "1.2" against
// "1.2.1" ties on both shared parts and runs out first, so it is less.
std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  // Cuts the next part off the front of rest and drops its separator. done is set with the last
  // part, not after it, so the caller still compares that part before its loop ends.
  const auto next = [](std::string_view& rest, bool& done) {
    const std::size_t cut = rest.find_first_of(".-+");
    std::string_view part = rest.substr(0, cut);
    if (cut == std::string_view::npos) {
      done = true;
      rest = {};
    } else {
      rest.remove_prefix(cut + 1);
    }
    return part;
  };
  const auto number = [](std::string_view part) {
    constexpr std::uint64_t MAX = UINT64_MAX;
    if (part.empty()) return MAX;
    std::uint64_t v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return MAX;
      const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, so v * 10 + d cannot wrap. A number too large for 64 bits counts
      // as the largest, like a part with letters.
      if (v > (MAX - d) / 10) return MAX;
      v = v * 10 + d;
    }
    return v;
  };
  bool done_a = false, done_b = false;
  while (!done_a && !done_b) {
    const std::string_view pa = next(a, done_a), pb = next(b, done_b);
    if (auto c = number(pa) <=> number(pb); c != 0) return c;
    // Decides between parts with the same number: "alpha" and "beta" both count as the largest and
    // are ordered by text, and "01" comes before "1".
    if (auto c = pa.compare(pb); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (done_a && done_b) return std::strong_ordering::equal;
  return done_a ? std::strong_ordering::less : std::strong_ordering::greater;
}

std::vector<std::size_t> DepGraph::find(std::string_view spec) const {
  std::string_view name = spec;
  std::optional<std::string_view> version;
  // A name that holds an at sign itself (metadata is outside input) is found
  // by that name; otherwise the at sign starts the version.
  const std::size_t at = spec.find('@');
  if (at != std::string_view::npos &&
      std::none_of(packages.begin(), packages.end(), [&](const Package& p) { return p.name == spec; })) {
    name = spec.substr(0, at);
    std::string_view v = spec.substr(at + 1);
    while (v.starts_with('v')) v.remove_prefix(1);
    version = v;
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < packages.size(); ++i)
    if (packages[i].name == name && (!version || packages[i].version == *version)) out.push_back(i);
  std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
    return compare_versions(packages[a].version, packages[b].version) < 0;
  });
  return out;
}

bool DepGraph::is_member(std::size_t index) const {
  return std::find(members.begin(), members.end(), index) != members.end();
}

bool DepGraph::is_root(std::size_t index) const { return std::find(roots.begin(), roots.end(), index) != roots.end(); }

namespace {
// Each index must be below n, as it is for the lists that from_value builds.
std::vector<bool> marks_of(const std::vector<std::size_t>& list, std::size_t n) {
  std::vector<bool> marks(n, false);
  for (std::size_t i : list) marks[i] = true;
  return marks;
}
}  // namespace

std::vector<bool> DepGraph::member_marks() const { return marks_of(members, packages.size()); }
std::vector<bool> DepGraph::root_marks() const { return marks_of(roots, packages.size()); }

std::vector<bool> DepGraph::reachable(std::span<const DepKind> kinds) const {
  std::vector<bool> marks(packages.size(), false);
  const std::vector<bool> root = root_marks();
  // An explicit stack instead of recursion, so a long dependency chain cannot exhaust the call
  // stack.
  std::vector<std::size_t> stack(roots.begin(), roots.end());
  while (!stack.empty()) {
    const std::size_t p = stack.back();
    stack.pop_back();
    // A package can be pushed by several dependents before it is popped. Skipping marked ones
    // expands each package once and ends the walk on cycles, which development dependencies can
    // form.
    if (marks[p]) continue;
    marks[p] = true;
    for (const Dep& d : edges[p])
      if (follows(d.kinds, kinds, root[p])) stack.push_back(d.package);
  }
  return marks;
}

// Inverts the edges: each reachable package is added to the lists of the packages it depends on.
// Packages that are not reachable end up with empty lists.
Dependents DepGraph::dependents(std::span<const DepKind> kinds) const {
  const std::vector<bool> marks = reachable(kinds);
  const std::vector<bool> roots_marked = root_marks();
  Dependents out(packages.size());
  for (std::size_t p = 0; p < packages.size(); ++p) {
    if (!marks[p]) continue;
    const bool root = roots_marked[p];
    for (const Dep& d : edges[p]) {
      std::vector<DepKind> kept;
      // The same test as in follows, but collecting the kinds that pass instead of stopping at the
      // first. The two must stay in step, or the lists would disagree with the reachable marks.
      // The kinds keep their ascending order.
      for (DepKind k : d.kinds)
        if ((root || k != DepKind::Dev) && has_kind(kinds, k)) kept.push_back(k);
      if (!kept.empty()) out[d.package].emplace_back(p, std::move(kept));
    }
  }
  for (auto& list : out)
    std::stable_sort(list.begin(), list.end(),
                     [&](const auto& a, const auto& b) { return packages[a.first].name < packages[b.first].name; });
  return out;
}

std::map<std::string, std::vector<std::string>> DepGraph::duplicates_in(std::span<const DepKind> kinds) const {
  const std::vector<bool> marks = reachable(kinds);
  std::map<std::string, std::vector<std::string>> out;
  for (std::size_t p = 0; p < packages.size(); ++p)
    if (marks[p]) out[packages[p].name].push_back(packages[p].version);
  for (auto it = out.begin(); it != out.end();) {
    auto& versions = it->second;
    std::stable_sort(versions.begin(), versions.end(),
                     [](const std::string& a, const std::string& b) { return compare_versions(a, b) < 0; });
    // Packages with the same name and version, say from two sources, collapse here: 1.0.0, 1.0.0
    // leaves one version and the crate is dropped, while 1.0.0, 1.0.0, 2.0.0 leaves two and it
    // stays.
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    // erase already returns the next iterator, which is why the loop header has no increment.
    it = versions.size() < 2 ? out.erase(it) : std::next(it);
  }
  return out;
}

// The index is not checked and must be below packages.size().
std::string DepGraph::display(std::size_t index) const {
  return fmt::format("{} v{}", packages[index].name, packages[index].version);
}

}  // namespace vorn_ext::deps
