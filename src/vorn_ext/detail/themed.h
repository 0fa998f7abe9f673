#pragma once
// The style of a name in the console's theme, else its built-in definition.

#include <string_view>

#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/theme.h"

namespace vorn_ext::detail {

// The theme's style for `name`, or `definition` parsed (the null style when it
// is empty or does not parse).
inline vorn::Style themed_style(const vorn::Console& console, std::string_view name, std::string_view definition) {
  if (const vorn::Style* s = console.theme().get(name)) return *s;
  if (definition.empty()) return vorn::Style();
  auto parsed = vorn::Style::parse(definition);
  return parsed ? parsed.value() : vorn::Style();
}

}  // namespace vorn_ext::detail
