#include "vorn_interact/components/theme_picker.h"

namespace vorn_interact::components::theme {

namespace {

select::Select<std::string>::Items theme_items(const std::vector<std::string>& names) {
  select::Select<std::string>::Items items;
  items.reserve(names.size());
  for (const std::string& name : names) {
    item::Item<std::string> entry;
    entry.value = name;
    entry.label = name;
    items.push_back(std::move(entry));
  }
  return items;
}

}  // namespace

ThemePicker::ThemePicker(std::string_view prompt, const std::vector<std::string>& names,
                         const std::optional<std::string>& current)
    : select(prompt, theme_items(names)) {
  if (!current) return;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *current) {
      select.with_default(i);
      break;
    }
  }
}

}  // namespace vorn_interact::components::theme
