#include "vorn_interact/compose/group.h"

#include <algorithm>
#include <cstdint>

#include "vorn/cells.h"

namespace vorn_interact::compose {

namespace detail {

std::optional<std::size_t> hit(std::span<const Area> areas, std::size_t count, std::size_t column,
                               std::size_t row) {
  for (const Area& area : areas) {
    if (area.index >= count) continue;
    const Rect& r = area.rect;
    if (column >= r.x && column - r.x < r.width && row >= r.y && row - r.y < r.height) return area.index;
  }
  return std::nullopt;
}

const Rect* area_of(std::span<const Area> areas, std::size_t index) {
  for (const Area& area : areas) {
    if (area.index == index) return &area.rect;
  }
  return nullptr;
}

event::Mouse relative(const event::Mouse& mouse, const Rect& rect) {
  event::Mouse out = mouse;
  out.column = static_cast<std::uint16_t>(mouse.column > rect.x ? mouse.column - rect.x : 0);
  out.row = static_cast<std::uint16_t>(mouse.row > rect.y ? mouse.row - rect.y : 0);
  return out;
}

std::string_view visible_prefix(std::string_view text, std::size_t cells) {
  // Three cells beyond the ones wanted: the cluster a cut falls in is at most
  // two wide, so every cluster before it lies whole in the prefix.
  const std::size_t want = cells > SIZE_MAX - 3 ? SIZE_MAX : cells + 3;
  std::size_t take = std::max<std::size_t>(64, want > SIZE_MAX / 4 ? SIZE_MAX : want * 4);
  while (take < text.size()) {
    std::size_t end = take;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    const std::string_view prefix = text.substr(0, end);
    if (vorn::cells::cell_len(prefix) >= want) return prefix;
    take = take > SIZE_MAX / 2 ? SIZE_MAX : take * 2;
  }
  return text;
}

std::optional<Duration> earlier(std::optional<Duration> first, std::optional<Duration> second) {
  if (!first) return second;
  if (!second) return first;
  return *second < *first ? second : first;
}

}  // namespace detail

void BindingTable::declare(std::string_view action, std::vector<event::Key> keys, std::string_view description,
                           bool is_priority) {
  keymap.add(keymap::Binding(keymap.context(), std::string(action), std::move(keys), std::string(description)));
  std::erase(priority, action);
  if (is_priority) priority.emplace_back(action);
}

std::optional<std::string> BindingTable::action(const event::Key& key, bool is_priority) const {
  std::optional<std::string> found = keymap.action(key);
  if (!found) return std::nullopt;
  const bool listed = std::find(priority.begin(), priority.end(), *found) != priority.end();
  if (listed != is_priority) return std::nullopt;
  return found;
}

void BindingTable::declare_focus() {
  declare("focus-next", keymap::keys("tab"), "next field", false);
  declare("focus-previous", keymap::keys("shift+tab"), "previous field", false);
}

}  // namespace vorn_interact::compose
