/*
 * Turns previews into renderables, builds the text items are filtered by, and gathers the actions
 * offered for a target. Plug-in actions are copied from the registry into Actions together with a
 * filter, and for_target later runs those filters and merges the result with the item's own
 * actions.
 */
#include "vorn_interact/item.h"

#include <algorithm>

#include "vorn/markup.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/registry.h"
#include "vorn_plugin_api/plugin.h"

namespace vorn_interact::item {

std::shared_ptr<const vorn::Renderable> Preview::renderable() const {
  // The case numbers follow the order of the alternatives in Preview::content, so both must change
  // together.
  switch (content.index()) {
    case 0:
      return std::make_shared<vorn::TextRenderable>(vorn::Text(std::get<0>(content).text));
    case 1: {
      const std::string& source = std::get<1>(content).markup;
      auto parsed = vorn::markup::render(source);
      return std::make_shared<vorn::TextRenderable>(parsed.ok() ? std::move(parsed).value() : vorn::Text(source));
    }
    default:
      return std::get<2>(content);
  }
}

std::string_view kind_name(TargetKind kind) {
  switch (kind) {
    case TargetKind::Item: return "item";
    case TargetKind::Row: return "row";
    case TargetKind::Node: return "node";
    case TargetKind::File: return "file";
    case TargetKind::Region: return "region";
  }
  // Reached only by a value that is none of the enumerators.
  return "item";
}

std::string search_text(std::string_view label, const std::optional<std::string>& description,
                        const std::vector<std::pair<std::string, std::string>>& metadata,
                        const std::vector<std::string>& keywords) {
  // Metadata names are left out, only their values are added. Label "a", an empty description and
  // keyword "k" give "a", two line feeds and "k".
  std::string out(label);
  if (description) (out += '\n') += *description;
  for (const auto& [key, value] : metadata) (out += '\n') += value;
  for (const std::string& keyword : keywords) (out += '\n') += keyword;
  return out;
}

Actions Actions::from_registry(const vorn_ext::registry::ExtensionRegistry& registry) {
  Actions out;
  for (const vorn_ext::registry::ActionEntry& entry : registry.actions()) {
    if (!entry.action) continue;
    Action action;
    action.id = entry.name;
    action.label = entry.action->label();
    if (const std::optional<std::string> key = entry.action->key()) action.key = event::Key::parse(*key);
    // The filter captures this shared pointer by value, which keeps the plug-in's action alive as
    // long as the filter.
    std::shared_ptr<const vorn_plugin_api::CustomAction> held = entry.action;
    auto applies = std::make_shared<const std::function<bool(const ActionTarget&)>>(
        [held](const ActionTarget& target) { return held->applies(kind_name(target.kind), target.path); });
    out.add(std::move(action), std::move(applies));
  }
  return out;
}

std::vector<Action> Actions::for_target(const ActionTarget& target, const std::vector<Action>& own) const {
  std::vector<Action> out;
  auto push = [&](const Action& action) {
    const bool seen = std::any_of(out.begin(), out.end(), [&](const Action& a) { return a.id == action.id; });
    if (!seen) out.push_back(action);
  };
  for (const Action& action : own) push(action);
  for (const auto& [action, filter] : entries_) {
    // A null or empty filter applies to every target. The filter runs before the id check, so a
    // rejected action does not block a later one with the same id.
    if (filter && *filter && !(*filter)(target)) continue;
    push(action);
  }
  return out;
}

std::vector<std::size_t> ancestors(std::optional<std::size_t> start,
                                   const std::vector<std::optional<std::size_t>>& parents, std::size_t limit) {
  std::vector<std::size_t> out;
  if (!start || limit == 0) return out;
  out.push_back(*start);
  // The limit is what ends a cycle: with rows 0 and 1 as each other's parent, start 0 and limit 3
  // give 0, 1, 0. A row beyond the table is kept but has no parent.
  while (out.size() < limit) {
    const std::size_t row = out.back();
    if (row >= parents.size() || !parents[row]) break;
    out.push_back(*parents[row]);
  }
  return out;
}

}  // namespace vorn_interact::item
