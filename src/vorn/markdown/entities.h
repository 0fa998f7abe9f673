#pragma once

#include <optional>
#include <string_view>

namespace vorn::markdown {

// The UTF-8 text of the HTML5 named character reference `name` (without the
// leading "&" and the trailing ";"), or nothing when the name is unknown.
// Names are case-sensitive.
std::optional<std::string_view> lookup_entity(std::string_view name);

}  // namespace vorn::markdown
