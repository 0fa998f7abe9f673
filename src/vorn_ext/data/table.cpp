#include "vorn_ext/data/table.h"

#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn_ext/data/display.h"

namespace vorn_ext::data::table {

vorn::Text cell_text(const vorn::Console& console, const Node& node, std::optional<std::size_t> max_chars) {
  if (node.is_container()) {
    const std::string text = escape_controls(truncate_chars(compact_json(node), max_chars.value_or(40)));
    return vorn::Text::styled(text, vorn::StyleType(style(console, "data.summary")));
  }
  if (node.value.kind() == Value::Kind::Null) {
    return vorn::Text::styled("null", vorn::StyleType(style(console, "data.null")));
  }
  if (const std::string* s = node.value.as_str()) {
    return vorn::Text(escape_controls(max_chars ? truncate_chars(*s, *max_chars) : *s));
  }
  const ScalarText shown = scalar_text(node.value, false);
  return vorn::Text::styled(shown.text, vorn::StyleType(style(console, shown.style)));
}

}  // namespace vorn_ext::data::table
