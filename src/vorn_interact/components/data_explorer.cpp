/*
 * Shows a document as a foldable tree and answers the path of the row chosen. The document is
 * walked once in pre-order, and a node's position in that walk is its row number throughout: in
 * the tree, in the previews and in the Shape that turns a number back into a path and node.
 * DataExplorer passes events to the tree, which works in row numbers, and translates its results
 * into paths. It handles only the copying of a value itself.
 */
#include "vorn_interact/components/data_explorer.h"

#include <algorithm>

#include "vorn/console.h"
#include "vorn_ext/data/display.h"
#include "vorn_ext/data/explorer.h"
#include "vorn_interact/clipboard.h"
#include "vorn_interact/fatal.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::components::explore {

using vorn_ext::data::Map;
using vorn_ext::data::Seq;

// What one walk yields for the constructor. Items, parents and names run in parallel, so entry i
// of each describes row i; the shape holds the document and its own parent and slot tables.
struct DataExplorer::Walked {
  select::Select<std::size_t>::Items items;
  views::Parents parents;
  std::vector<std::string> names;
  std::shared_ptr<const Shape> shape;
};

namespace {

// Each node of the document in pre-order with its path, without recursion.
template <typename Visit>
void walk_document(const Node& root, Visit&& visit) {
  struct Frame {
    const Node* node;
    std::size_t next;
    std::size_t index;
  };
  std::vector<Frame> stack;
  std::vector<PathSegment> segments;
  std::size_t count = 0;
  visit(root, segments, std::optional<std::size_t>(), std::size_t{0}, count);
  stack.push_back({&root, 0, count++});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Node* child = nullptr;
    std::size_t slot = top.next;
    if (const Seq* seq = top.node->value.as_seq(); seq && top.next < seq->size()) {
      child = &(*seq)[top.next];
      segments.push_back(PathSegment::index(top.next));
    } else if (const Map* map = top.node->value.as_map(); map && top.next < map->size()) {
      child = &(*map)[top.next].second;
      segments.push_back(PathSegment::key((*map)[top.next].first));
    }
    // No child is left, so the container is finished and its own path segment goes with it. The
    // root never had a segment, hence the check.
    if (child == nullptr) {
      stack.pop_back();
      if (!segments.empty() && !stack.empty()) segments.pop_back();
      continue;
    }
    // The frame is advanced and its number copied before the push below, which may reallocate the
    // stack and leave the reference dangling.
    ++top.next;
    const std::size_t parent = top.index;
    visit(*child, segments, std::optional<std::size_t>(parent), slot, count);
    if (child->is_container()) {
      stack.push_back({child, 0, count++});
    } else {
      ++count;
      // A leaf gets no frame, so its segment is removed here; a container's stays until its frame
      // is popped.
      segments.pop_back();
    }
  }
}

DataExplorer::Walked walk_rows(Node document) {
  DataExplorer::Walked walked;
  auto shape = std::make_shared<Shape>();
  shape->root = std::make_shared<const Node>(std::move(document));
  walk_document(*shape->root, [&](const Node& node, const std::vector<PathSegment>& segments,
                                  std::optional<std::size_t> parent, std::size_t slot, std::size_t index) {
    const std::optional<PathSegment> last =
        segments.empty() ? std::nullopt : std::optional<PathSegment>(segments.back());
    std::string node_name = name(last);
    const std::string value = vorn_ext::data::display_value(node);
    std::string label;
    // A node without display text is labelled by its name alone. The root puts a space after its
    // $, and other nodes read like "b: 3".
    if (value.empty()) {
      label = node_name;
    } else if (!parent) {
      label = "$ " + value;
    } else {
      label = node_name + ": " + value;
    }
    item::Item<std::size_t> row;
    row.value = index;
    row.label = kit::shown(label);
    walked.items.push_back(std::move(row));
    walked.names.push_back(std::move(node_name));
    walked.parents.push_back(parent);
    shape->parents.push_back(parent);
    shape->slots.push_back(slot);
  });
  // The previews share one Shape and differ only in row number; each looks up its node in view()
  // when drawn or measured.
  for (std::size_t i = 0; i < walked.items.size(); ++i) {
    walked.items[i].preview = item::Preview{std::shared_ptr<const vorn::Renderable>(std::make_shared<Subtree>(shape, i))};
  }
  walked.shape = std::move(shape);
  return walked;
}

}  // namespace

// Climbs from the row to the root collecting slots, then descends in reverse order. In {"a": [1,
// 2], "b": 3}, row 3 collects slots 1 and 0, and descending by 0 and 1 gives key a, then index 1.
// A number out of range yields the root. The node pointer refers into the document this Shape
// holds and is valid only as long as that document is.
std::pair<Path, const Node*> Shape::node(std::size_t index) const {
  std::vector<std::size_t> route;
  std::size_t at = index < parents.size() ? index : 0;
  // The step count bounds the climb by the number of rows, so it ends even if the parent links
  // formed a loop.
  for (std::size_t steps = 0; steps <= parents.size() && at < parents.size() && parents[at]; ++steps) {
    route.push_back(slots[at]);
    at = *parents[at];
  }
  std::reverse(route.begin(), route.end());
  Path path;
  const Node* node = root.get();
  for (std::size_t slot : route) {
    if (const Seq* seq = node->value.as_seq(); seq && slot < seq->size()) {
      node = &(*seq)[slot];
      path.push(PathSegment::index(slot));
    } else if (const Map* map = node->value.as_map(); map && slot < map->size()) {
      path.push(PathSegment::key((*map)[slot].first));
      node = &(*map)[slot].second;
    } else {
      fatal::internal_error("a route only steps into containers");
      break;
    }
  }
  return {std::move(path), node};
}

std::string name(const std::optional<PathSegment>& last) {
  if (!last) return "$";
  if (const auto* index = last->as_index()) return "[" + std::to_string(*index) + "]";
  return *last->as_key();
}

std::string json_path(const Path& path) {
  if (path.empty()) return "$";
  const std::string text = path.fmt();
  // An opening bracket follows the $ directly, while a key needs a dot: [0] becomes $[0] and a
  // becomes $.a.
  return (!text.empty() && text.front() == '[' ? "$" : "$.") + text;
}

keymap::Keymap explore_keymap() {
  return keymap::Keymap("explore").bind("copy-value", keymap::keys("alt+y"), "copy the value");
}

vorn_ext::data::explorer::Explorer Subtree::view(std::size_t max_height) const {
  const auto [path, node] = shape_->node(index_);
  vorn_ext::data::explorer::Explorer explorer(node);
  explorer.max_depth = depth_;
  // The height available also limits the length shown, with at least 1 so that a zero height still
  // gives a valid limit.
  explorer.max_length = std::max<std::size_t>(max_height, 1);
  const auto& segments = path.segments();
  explorer.root_label = name(segments.empty() ? std::nullopt : std::optional<PathSegment>(segments.back()));
  return explorer;
}

std::vector<vorn::Segment> Subtree::vorn_render(const vorn::Console& console,
                                                const vorn::ConsoleOptions& options) const {
  return view(options.max_height).vorn_render(console, options);
}

// Built from the same view() and height as vorn_render(), so that the measurement fits what is
// drawn.
vorn::Measurement Subtree::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return view(options.max_height).measure(console, options);
}

DataExplorer::DataExplorer(std::string_view prompt, Node document) : DataExplorer(prompt, walk_rows(std::move(document))) {}

DataExplorer::DataExplorer(std::string_view prompt, Walked walked)
    : tree(prompt, std::move(walked.items), std::move(walked.parents), true), shape(std::move(walked.shape)) {
  tree.crumbs(walked.names);
  // The function holds its own reference to the shape instead of this object, so it stays valid if
  // the explorer is moved.
  const std::shared_ptr<const Shape> shared = shape;
  tree.select.path_source = std::make_shared<const std::function<std::optional<std::string>(std::size_t)>>(
      [shared](std::size_t index) -> std::optional<std::string> { return json_path(shared->path(index)); });
  // Starts at 1 to leave the root open; every other branch begins folded, so the first view is the
  // top level of the document.
  for (std::size_t i = 1; i < tree.collapsed.size(); ++i) {
    if (i < tree.branches.size() && tree.branches[i]) tree.collapsed[i] = true;
  }
  tree.select.footer_note = "\u2190\u2192 fold \u00b7 ctrl+y path \u00b7 alt+y value";
  tree.update();
}

DataExplorer& DataExplorer::with_height(std::size_t rows) & {
  tree.select.height = std::max<std::size_t>(rows, 1);
  return *this;
}

DataExplorer& DataExplorer::query(std::string_view text) & {
  // The filter is set directly on the select inside the tree, so the tree's guides and crumb line
  // are refreshed afterwards.
  tree.select.query(text);
  tree.refresh_guides();
  tree.crumb_line();
  return *this;
}

DataExplorer& DataExplorer::icons(const IconSource& source) & {
  std::vector<std::optional<std::string>> texts;
  texts.reserve(shape->parents.size());
  // The same walk over the same document as the one that made the rows, so the nth text belongs to
  // row n. The source receives a flag only for boolean nodes.
  walk_document(*shape->root, [&](const Node& node, const std::vector<PathSegment>& segments,
                                  std::optional<std::size_t>, std::size_t, std::size_t) {
    const bool* flag = node.value.as_bool();
    texts.push_back(source(segments, node.value.kind(), flag ? std::optional<bool>(*flag) : std::nullopt));
  });
  tree.select.set_icons(texts);
  return *this;
}

component::Flow<Path> DataExplorer::start(const component::Context& context) {
  component::Flow<std::size_t> flow = tree.start(context);
  if (auto* handoff = std::get_if<component::Handoff>(&flow)) return std::move(*handoff);
  return component::Continue{};
}

component::Flow<Path> DataExplorer::handle(const event::Event& e, const component::Context& context) {
  const auto* key = std::get_if<event::Key>(&e);
  // Taken before the tree sees the key, but not while the select's menu is open; then the key goes
  // to the tree like any other.
  if (key != nullptr && !tree.select.menu && keymap_.action(*key) == std::optional<std::string>("copy-value")) {
    // Clears the old message first, so it does not linger when no row is focused and nothing is
    // copied.
    tree.select.set_status(std::nullopt);
    if (const auto index = tree.select.focused()) {
      const std::string text = vorn_ext::data::copy_text(*shape->node(*index).second);
      tree.select.set_status(clipboard::report("value", clipboard::copy(text)));
    }
    return component::Continue{};
  }
  component::Flow<std::size_t> flow = tree.handle(e, context);
  // The tree's flow carries a row number, so each outcome is rebuilt for a path: a finished choice
  // is looked up in the shape, and the others are passed on by kind.
  if (auto* done = std::get_if<component::Done<std::size_t>>(&flow)) {
    return component::Done<Path>{shape->path(done->value)};
  }
  if (std::holds_alternative<component::Cancel>(flow)) return component::Cancel{};
  if (std::holds_alternative<component::Ignored>(flow)) return component::Ignored{};
  if (auto* handoff = std::get_if<component::Handoff>(&flow)) return std::move(*handoff);
  return component::Continue{};
}

keymap::Keymap DataExplorer::keymap() const {
  keymap::Keymap map = keymap_;
  map.extend(tree.keymap());
  return map;
}

std::optional<Path> DataExplorer::default_value() const {
  const std::optional<std::size_t> index = tree.default_value();
  if (!index) return std::nullopt;
  return shape->path(*index);
}

component::Prompted<Path> DataExplorer::prompt(policy::LineIo& io) {
  component::Prompted<std::size_t> chosen = tree.prompt(io);
  // Three outcomes are kept apart: an error, no choice, and a row number, which alone is turned
  // into a path.
  if (!chosen.ok()) return vorn::err(std::move(chosen).error());
  if (!chosen.value()) return std::optional<Path>();
  return std::optional<Path>(shape->path(*chosen.value()));
}

}  // namespace vorn_interact::components::explore
