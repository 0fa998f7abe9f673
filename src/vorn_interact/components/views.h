#pragma once
// vorn_interact::components::views: a selection list over item indices shown
// as a tree.
//
// TreeSelect folds and unfolds branches with Right and Left (Left on a leaf
// or a folded branch goes to the parent), draws guides and markers before the
// labels, and can show the focused item's path as a breadcrumb under the
// question. A typed query filters the whole tree, keeping the ancestors of
// each match, and the guides follow the rows shown. Ctrl+Y copies the focused
// item's path and reports it on the status line. Drawing and the line-based
// fallback are the list's.

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn_interact/components/guides.h"
#include "vorn_interact/components/select.h"

namespace vorn_interact::components::views {

// Context "tree": expand "right", collapse "left", copy-path "ctrl+y".
keymap::Keymap tree_keymap();

// The path names as one line for a width: "…" and " › " in the muted style,
// the last name in the selected style, leading names left out until the rest
// fits the width less the list's two-column indent, then cropped to it.
vorn::Line breadcrumb_line(const std::vector<std::string>& names, std::size_t width);

class TreeSelect final : public component::Component<std::size_t> {
 public:
  using Items = select::Select<std::size_t>::Items;

  // `items` in pre-order with `parents` by item index (a missing or
  // out-of-range parent counts as none); everything expanded.
  TreeSelect(std::string_view prompt, Items items, Parents parents, bool breadcrumbs = false);

  // The guides for the current folding, or for the `visible` items only.
  Guides guides(const std::vector<bool>* visible) const;
  // After folding changed: hidden items, guides, filter and breadcrumb.
  void update();
  // After the query or the entries changed.
  void refresh_guides();
  // The breadcrumb of the focused item into the list's header.
  void crumb_line();
  // The breadcrumb names by item index, made safe to paint; extra names are dropped.
  void crumbs(const std::vector<std::string>& names);

  component::Flow<std::size_t> handle(const event::Event& e, const component::Context& context) override;
  component::View render(const component::Context& context) override { return select.render_view(context); }
  std::optional<component::Duration> tick() override { return select.tick(); }
  bool mouse() const override { return select.mouse_; }
  keymap::Keymap keymap() const override;
  std::optional<std::size_t> default_value() const override { return select.default_value(); }
  component::Prompted<std::size_t> prompt(policy::LineIo& io) override { return select.prompt(io); }

  select::Select<std::size_t> select;
  std::vector<bool> last;
  std::vector<bool> branches;
  std::vector<bool> collapsed;
  std::vector<std::string> names;
  keymap::Keymap keymap_ = tree_keymap();
  std::shared_ptr<const Parents> parents;
  std::size_t crumb_width = std::numeric_limits<std::size_t>::max();
  bool breadcrumbs = false;
  bool filtered = false;

 private:
  std::optional<std::size_t> parent_of(std::size_t index) const;
};

}  // namespace vorn_interact::components::views
