#include "vorn_interact/components/views.h"

#include <algorithm>

#include "vorn/cells.h"
#include "vorn_interact/clipboard.h"
#include "vorn_interact/item.h"

namespace vorn_interact::components::views {

std::vector<bool> last_children(const Parents& parents, const std::vector<bool>* visible) {
  const std::size_t n = parents.size();
  std::vector<bool> last(n, true);
  std::vector<bool> seen(n + 1, false);
  for (std::size_t i = n; i-- > 0;) {
    if (visible != nullptr && (i >= visible->size() || !(*visible)[i])) continue;
    const std::size_t group = parents[i] && *parents[i] < n ? *parents[i] : n;
    last[i] = !seen[group];
    seen[group] = true;
  }
  return last;
}

namespace {

// The ancestors of `index`, nearest first, at most as many as there are items.
std::vector<std::size_t> ancestors_of(const Parents& parents, std::size_t index) {
  if (index >= parents.size()) return {};
  return item::ancestors(parents[index], parents, parents.size());
}

bool flag(const std::vector<bool>& flags, std::size_t index) { return index < flags.size() && flags[index]; }

}  // namespace

std::string Guides::prefix(std::size_t index) const {
  if (!parents || index >= parents->size()) return {};
  const Parents& up = *parents;
  const std::vector<std::size_t> chain = ancestors_of(up, index);
  std::string out;
  for (std::size_t k = chain.size(); k-- > 0;) {
    const std::size_t a = chain[k];
    if (a >= up.size() || !up[a]) continue;  // the top-level ancestor draws no column
    out += flag(last, a) ? "    " : "\u2502   ";
  }
  if (up[index]) out += flag(last, index) ? "\u2514\u2500\u2500 " : "\u251c\u2500\u2500 ";
  const Marker marker = index < markers.size() ? markers[index] : Marker::Leaf;
  if (marker == Marker::Closed) out += "\u25b8 ";
  if (marker == Marker::Open) out += "\u25be ";
  return out;
}

std::string Guides::path(std::size_t index, const std::function<std::string_view(std::size_t)>& label) const {
  std::vector<std::size_t> chain = parents ? ancestors_of(*parents, index) : std::vector<std::size_t>{};
  std::string out;
  for (std::size_t k = chain.size(); k-- > 0;) {
    out += label(chain[k]);
    out += '/';
  }
  out += label(index);
  return out;
}

keymap::Keymap tree_keymap() {
  using keymap::keys;
  return keymap::Keymap("tree")
      .bind("expand", keys("right"), "expand")
      .bind("collapse", keys("left"), "collapse, or go to the parent")
      .bind("copy-path", keys("ctrl+y"), "copy the path");
}

vorn::Line breadcrumb_line(const std::vector<std::string>& names, std::size_t width) {
  vorn::Line line;
  if (names.empty()) return line;
  static const Theme theme = Theme::default_theme();
  const std::size_t budget = width >= 2 ? width - 2 : 0;
  const std::size_t k = names.size();
  std::vector<std::size_t> cells(k);
  for (std::size_t i = 0; i < k; ++i) cells[i] = vorn::cells::cell_len(names[i]);
  // cost(s): the names s.. with their separators, and "… › " when s > 0.
  std::size_t tail = 0;
  std::vector<std::size_t> cost(k);
  for (std::size_t s = k; s-- > 0;) {
    tail += cells[s] + (s + 1 < k ? 3 : 0);
    cost[s] = tail + (s > 0 ? 4 : 0);
  }
  std::size_t skip = k - 1;
  for (std::size_t s = 0; s < k; ++s) {
    if (cost[s] <= budget) {
      skip = s;
      break;
    }
  }
  const char* separator = " \u203a ";
  if (skip > 0) {
    line.emplace_back("\u2026", theme.muted_style);
    line.emplace_back(separator, theme.muted_style);
  }
  for (std::size_t i = skip; i < k; ++i) {
    if (i > skip) line.emplace_back(separator, theme.muted_style);
    line.emplace_back(names[i], i + 1 == k ? theme.focused_style : theme.muted_style);
  }
  return kit::fit(line, budget);
}

TreeSelect::TreeSelect(std::string_view prompt, Items items, Parents tree, bool with_breadcrumbs)
    : select(prompt, std::move(items)), breadcrumbs(with_breadcrumbs) {
  const std::size_t n = select.items.size();
  tree.resize(n);
  for (auto& p : tree) {
    if (p && *p >= n) p.reset();
  }
  parents = std::make_shared<const Parents>(std::move(tree));
  select.filter.set_tree(*parents);
  select.refilter();
  last = last_children(*parents, nullptr);
  branches.assign(n, false);
  for (const auto& p : *parents) {
    if (p) branches[*p] = true;
  }
  collapsed.assign(n, false);
  update();
  crumb_line();
}

std::optional<std::size_t> TreeSelect::parent_of(std::size_t index) const {
  return index < parents->size() ? (*parents)[index] : std::nullopt;
}

Guides TreeSelect::guides(const std::vector<bool>* visible) const {
  const std::size_t n = parents->size();
  Guides g;
  g.parents = parents;
  g.markers.assign(n, Marker::Leaf);
  if (visible == nullptr) {
    g.last = last;
    for (std::size_t i = 0; i < n; ++i) {
      if (flag(branches, i)) g.markers[i] = flag(collapsed, i) ? Marker::Closed : Marker::Open;
    }
    return g;
  }
  std::vector<bool> shown_child(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (flag(*visible, i) && (*parents)[i]) shown_child[*(*parents)[i]] = true;
  }
  g.last = last_children(*parents, visible);
  for (std::size_t i = 0; i < n; ++i) {
    if (flag(branches, i)) g.markers[i] = shown_child[i] ? Marker::Open : Marker::Closed;
  }
  return g;
}

void TreeSelect::update() {
  const std::size_t n = parents->size();
  std::vector<bool> hidden(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto p = (*parents)[i]) hidden[i] = flag(collapsed, *p) || hidden[*p];
  }
  select.guides = guides(nullptr);
  select.hidden = std::move(hidden);
  select.refilter();
  filtered = false;
  refresh_guides();
  crumb_line();
}

void TreeSelect::refresh_guides() {
  if (!select.filter.query.empty()) {
    std::vector<bool> visible(parents->size(), false);
    for (const kit::FilterEntry& entry : select.filter.entries) {
      if (entry.index < visible.size()) visible[entry.index] = true;
    }
    select.guides = guides(&visible);
    filtered = true;
  } else if (filtered) {
    select.guides = guides(nullptr);
    filtered = false;
  }
}

void TreeSelect::crumb_line() {
  if (!breadcrumbs) return;
  std::vector<std::string> path;
  if (const auto index = select.focused()) {
    auto name = [&](std::size_t i) {
      if (i < names.size()) return names[i];
      return i < select.items.size() ? kit::shown(select.items[i].label) : std::string();
    };
    const std::vector<std::size_t> chain = ancestors_of(*parents, *index);
    for (std::size_t k = chain.size(); k-- > 0;) path.push_back(name(chain[k]));
    path.push_back(name(*index));
  }
  select.header = breadcrumb_line(path, crumb_width);
}

void TreeSelect::crumbs(const std::vector<std::string>& given) {
  names.clear();
  const std::size_t n = std::min(given.size(), select.items.size());
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) names.push_back(kit::shown(given[i]));
}

component::Flow<std::size_t> TreeSelect::handle(const event::Event& e, const component::Context& context) {
  crumb_width = context.width;
  std::optional<component::Flow<std::size_t>> result;
  const auto* key = std::get_if<event::Key>(&e);
  if (key != nullptr && !select.menu) {
    const auto index = select.focused();
    if (keymap_.is(*key, "copy-path")) {
      select.set_status(std::nullopt);
      if (index) {
        const std::string path = select.target(*index).path;
        select.set_status(clipboard::report("path", clipboard::copy(path)));
      }
      result = component::Continue{};
    } else if (select.filter.query.empty() && !key->ctrl && !key->alt && !key->shift && index) {
      if (key->code == event::KeyCode::Right) {
        if (flag(collapsed, *index)) {
          collapsed[*index] = false;
          update();
        }
        select.set_status(std::nullopt);
        result = component::Continue{};
      } else if (key->code == event::KeyCode::Left) {
        if (flag(branches, *index) && !flag(collapsed, *index)) {
          collapsed[*index] = true;
          update();
        } else if (const auto parent = parent_of(*index)) {
          select.focus_item(*parent);
        }
        select.set_status(std::nullopt);
        result = component::Continue{};
      }
    }
  }
  if (!result) result = select.handle(e, context);
  select.settle();
  refresh_guides();
  crumb_line();
  return std::move(*result);
}

keymap::Keymap TreeSelect::keymap() const {
  keymap::Keymap shown = select.menu ? keymap::Keymap() : keymap_;
  shown.extend(select.visible_keymap());
  return shown;
}

}  // namespace vorn_interact::components::views
