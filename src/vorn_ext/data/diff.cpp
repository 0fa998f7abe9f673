#include "vorn_ext/data/diff.h"

#include <unordered_map>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/text.h"
#include "vorn_ext/data/display.h"
#include "vorn_ext/data/explorer.h"
#include "vorn_ext/data/flatten.h"

namespace vorn_ext::data::diff {

namespace {

// A path's position in its list of leaves, the later one for a path that
// occurs twice. The index refers to the paths of the list, which outlives it.
struct PathRefHash {
  std::size_t operator()(const Path* path) const { return PathHash()(*path); }
};
struct PathRefEq {
  bool operator()(const Path* a, const Path* b) const { return *a == *b; }
};
using PathIndex = std::unordered_map<const Path*, std::size_t, PathRefHash, PathRefEq>;

PathIndex index_of(const flatten::Leaves& leaves) {
  PathIndex out;
  out.reserve(leaves.size());
  for (std::size_t i = 0; i < leaves.size(); ++i) out[&leaves[i].first] = i;
  return out;
}

std::string value_text(const Node& node) {
  if (const Str* s = node.value.as_str()) return explorer::fit_quoted(*s, 80, std::nullopt);
  if (node.is_container()) return summary(node);
  return scalar_text(node, true).text;
}

// Leaves are compared by value. An integer too long for 64 bits is held as
// the nearest double and keeps its digits, which is what every view shows of
// it: two such integers are the same only when their digits are, and one is
// never the same as a number written with a fraction or an exponent.
bool same_leaf(const Node& a, const Node& b) {
  if (a.value.kind() == Value::Kind::Float && b.value.kind() == Value::Kind::Float &&
      (a.meta->number_text || b.meta->number_text)) {
    return a.meta->number_text == b.meta->number_text;
  }
  return value_eq(a, b);
}

}  // namespace

std::string_view change_kind_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added: return "added";
    case ChangeKind::Removed: return "removed";
    case ChangeKind::Changed: return "changed";
  }
  return "";
}

DiffView diff(const Node& old, const Node& new_) {
  const flatten::Leaves a = flatten::flatten(old);
  const flatten::Leaves b = flatten::flatten(new_);
  const auto a_index = index_of(a);
  const auto b_index = index_of(b);
  std::vector<char> paired(a.size(), 0);
  std::vector<Change> changes;
  std::size_t i = 0;
  std::size_t j = 0;
  auto handle_b = [&] {
    const auto& [path, node] = b[j];
    auto k = a_index.find(&path);
    if (k == a_index.end()) {
      changes.push_back(Change{std::nullopt, node, path, ChangeKind::Added});
    } else {
      paired[k->second] = 1;
      if (!same_leaf(a[k->second].second, node)) {
        changes.push_back(Change{a[k->second].second, node, path, ChangeKind::Changed});
      }
    }
    ++j;
  };
  while (i < a.size() || j < b.size()) {
    while (i < a.size() && paired[i]) ++i;
    if (i < a.size()) {
      if (!b_index.contains(&a[i].first)) {
        changes.push_back(Change{a[i].second, std::nullopt, a[i].first, ChangeKind::Removed});
        ++i;
      } else if (j < b.size()) {
        handle_b();
      } else {
        ++i;
      }
    } else if (j < b.size()) {
      handle_b();
    }
  }
  return DiffView(std::move(changes));
}

DiffView::DiffView(const Node& old, const Node& new_) : DiffView(diff(old, new_)) {}

std::vector<vorn::Segment> DiffView::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  if (changes.empty()) return {vorn::Segment("No differences", style(console, "data.summary"))};
  std::vector<vorn::Text> lines;
  for (const Change& c : changes) {
    const std::string path = c.path.empty() ? "(root)" : c.path.fmt();
    std::string text;
    std::string_view line_style;
    switch (c.kind) {
      case ChangeKind::Added:
        if (!c.new_) continue;
        text = fmt::format("+ {}: {}", path, value_text(*c.new_));
        line_style = "data.added";
        break;
      case ChangeKind::Removed:
        if (!c.old) continue;
        text = fmt::format("- {}: {}", path, value_text(*c.old));
        line_style = "data.removed";
        break;
      case ChangeKind::Changed:
        if (!c.old || !c.new_) continue;
        text = fmt::format("~ {}: {} → {}", path, value_text(*c.old), value_text(*c.new_));
        line_style = "data.changed";
        break;
    }
    lines.push_back(vorn::Text::styled(escape_controls(text), vorn::StyleType(style(console, line_style))));
  }
  return view_lines(console, std::move(lines), options.max_width);
}

vorn::Measurement DiffView::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  return vorn::Measurement{options.max_width, options.max_width};
}

}  // namespace vorn_ext::data::diff
