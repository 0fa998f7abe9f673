#pragma once
// vorn_interact::item: what the selection components choose from. An Item is
// a value with the texts that describe, filter and preview it; an Action is
// something done to an item, bound to a key; Actions is the shared list (the
// plug-ins' actions among them) with a filter per action telling whether it
// applies to a target.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn_interact/event.h"

namespace vorn {
class Renderable;
}
namespace vorn_ext::registry {
class ExtensionRegistry;
}

namespace vorn_interact::item {

struct Action {
  std::string id;
  std::string label;
  std::optional<event::Key> key;

  bool operator==(const Action&) const = default;
};

// Plain text (shown as it is), console markup, or any renderable.
struct Preview {
  struct Text {
    std::string text;
  };
  struct Markup {
    std::string markup;
  };
  std::variant<Text, Markup, std::shared_ptr<const vorn::Renderable>> content;

  // Markup that does not parse shows as its literal source.
  std::shared_ptr<const vorn::Renderable> renderable() const;
};

enum class TargetKind { Item, Row, Node, File, Region };
// "item", "row", "node", "file", "region".
std::string_view kind_name(TargetKind kind);

struct ActionTarget {
  std::string label;
  std::string path;
  std::size_t index = 0;
  TargetKind kind = TargetKind::Item;
};

// The label, then the description, every metadata value and every keyword,
// each after a line feed (present but empty parts still add theirs).
std::string search_text(std::string_view label, const std::optional<std::string>& description,
                        const std::vector<std::pair<std::string, std::string>>& metadata,
                        const std::vector<std::string>& keywords);

template <typename V>
struct Item {
  V value{};
  std::string label;
  std::optional<std::string> description;
  std::vector<std::pair<std::string, std::string>> metadata;
  std::vector<std::string> keywords;
  std::optional<Preview> preview;
  std::vector<Action> actions;

  // Builder step: the item with `text` as its description.
  Item with_description(std::string_view text) && {
    description = std::string(text);
    return std::move(*this);
  }
  std::string search_text() const { return item::search_text(label, description, metadata, keywords); }
};

class Actions {
 public:
  using Filter = std::shared_ptr<const std::function<bool(const ActionTarget&)>>;

  void add(Action action, Filter filter = nullptr) { entries_.emplace_back(std::move(action), std::move(filter)); }
  // The registry's custom actions in its order; a key text that is empty or
  // not a key name gives no key, and each applies where its action says.
  static Actions from_registry(const vorn_ext::registry::ExtensionRegistry& registry);
  // The item's own actions, then the shared ones that apply to `target`; the
  // first action of each id wins.
  std::vector<Action> for_target(const ActionTarget& target, const std::vector<Action>& own) const;

  const std::vector<std::pair<Action, Filter>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<Action, Filter>> entries_;
};

// The rows from `start` up its parents (nearest first), at most `limit` rows,
// so that a cyclic table still ends.
std::vector<std::size_t> ancestors(std::optional<std::size_t> start,
                                   const std::vector<std::optional<std::size_t>>& parents, std::size_t limit);

}  // namespace vorn_interact::item
