#pragma once
// vorn_interact::components::views: the tree guides of a selection list shown
// as a tree (the rest of the tree selection is in views.h).
//
// Items come in pre-order, each with an optional parent index. A row's prefix
// is its guide columns ("│   " under an ancestor that has later siblings,
// four spaces under one that has none), its branch ("├── ", or "└── " for the
// last child) and its marker ("▸ " closed, "▾ " open, nothing for a leaf).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_interact::components::views {

using Parents = std::vector<std::optional<std::size_t>>;

enum class Marker : std::uint8_t { Leaf = 0, Closed = 1, Open = 2 };

// Per item: no later item (among the visible ones, when `visible` is given)
// has the same parent; items without a parent are siblings of one another. A
// parent index beyond the items counts as none. Invisible items keep true.
std::vector<bool> last_children(const Parents& parents, const std::vector<bool>* visible);

struct Guides {
  std::vector<bool> last;  // the last shown child of its parent
  std::vector<Marker> markers;
  std::shared_ptr<const Parents> parents;

  // The guides, branch and marker of item `index`; empty beyond the parents.
  std::string prefix(std::size_t index) const;
  // The labels from the top-level ancestor down to `index`, joined with "/";
  // `label` gives an item's label.
  std::string path(std::size_t index, const std::function<std::string_view(std::size_t)>& label) const;
};

}  // namespace vorn_interact::components::views
