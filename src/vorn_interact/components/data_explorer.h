#pragma once
// vorn_interact::components::explore: browsing a data document as a tree.
//
// DataExplorer shows one row per node of a document (JSON, YAML, TOML, XML,
// INI or dotenv, read into the format-neutral tree of vorn_ext::data): the
// node's name and its value shown short, containers folded and unfolded with
// Right and Left (every container but the root starts folded), a fuzzy
// filter, a breadcrumb of the focused node's ancestors and a preview of its
// subtree. Ctrl+Y copies the focused node's path ($.servers[0].name), Alt+Y
// its value. Choosing a row answers that node's path.
//
// The document is walked once, without recursion, into a Shape (each node's
// parent and position in its parent); previews are built from it only when
// drawn.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn_ext/data/node.h"
#include "vorn_interact/components/views.h"

namespace vorn_ext::data::explorer {
class Explorer;
}

namespace vorn_interact::components::explore {

using vorn_ext::data::Node;
using vorn_ext::data::Path;
using vorn_ext::data::PathSegment;

// The document and, per node in document order (pre-order), its parent and
// its position inside the parent (element index or entry index; 0 for the
// root).
struct Shape {
  std::vector<std::optional<std::size_t>> parents;
  std::vector<std::size_t> slots;
  std::shared_ptr<const Node> root;

  // The data path of node `index` and the node (the root for an index beyond
  // the nodes).
  std::pair<Path, const Node*> node(std::size_t index) const;
  Path path(std::size_t index) const { return node(index).first; }
};

// "$" for the root (no segment), "[{index}]" for an element, the key for an
// entry.
std::string name(const std::optional<PathSegment>& last);
// "$" for the root; else the path's text form after "$" (when it starts with
// "[") or "$.": $.servers[0].name, $[2].
std::string json_path(const Path& path);
// Context "explore": copy-value "alt+y".
keymap::Keymap explore_keymap();

// The preview of one node: its subtree drawn `depth` levels deep, at most as
// many entries per container as the drawing has rows (at least 1).
class Subtree final : public vorn::Renderable {
 public:
  Subtree(std::shared_ptr<const Shape> shape, std::size_t index, std::size_t depth = 3)
      : shape_(std::move(shape)), index_(index), depth_(depth) {}

  vorn_ext::data::explorer::Explorer view(std::size_t max_height) const;
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  std::shared_ptr<const Shape> shape_;
  std::size_t index_;
  std::size_t depth_;
};

// What an icon callback learns of a node: its path segments, its kind and,
// for a boolean, its value; it answers the icon text or none.
using IconSource = std::function<std::optional<std::string>(
    const std::vector<PathSegment>& segments, vorn_ext::data::Value::Kind kind, std::optional<bool> boolean)>;

class DataExplorer final : public component::Component<Path> {
 public:
  DataExplorer(std::string_view prompt, Node document);

  DataExplorer& with_height(std::size_t rows) &;
  DataExplorer&& with_height(std::size_t rows) && { return std::move(with_height(rows)); }
  DataExplorer& query(std::string_view text) &;
  DataExplorer&& query(std::string_view text) && { return std::move(query(text)); }
  DataExplorer& icons(const IconSource& source) &;
  DataExplorer&& icons(const IconSource& source) && { return std::move(icons(source)); }

  component::Flow<Path> handle(const event::Event& e, const component::Context& context) override;
  component::Flow<Path> start(const component::Context& context) override;
  component::View render(const component::Context& context) override { return tree.render(context); }
  std::optional<component::Duration> tick() override { return tree.tick(); }
  bool mouse() const override { return tree.mouse(); }
  keymap::Keymap keymap() const override;
  std::optional<Path> default_value() const override;
  component::Prompted<Path> prompt(policy::LineIo& io) override;

  views::TreeSelect tree;
  keymap::Keymap keymap_ = explore_keymap();
  std::shared_ptr<const Shape> shape;

  // The rows, parents and names of a walked document, with its shape.
  struct Walked;

 private:
  DataExplorer(std::string_view prompt, Walked walked);
};

}  // namespace vorn_interact::components::explore
