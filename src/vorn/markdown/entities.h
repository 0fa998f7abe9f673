#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorn::markdown {

// The UTF-8 text of the HTML5 named character reference `name` (without the
// leading "&" and the trailing ";"), or nothing when the name is unknown.
// Names are case-sensitive.
std::optional<std::string_view> lookup_entity(std::string_view name);

// The replacement text of a named reference written as it is matched: with its
// ";" ("amp;", "hellip;"), or bare for the legacy names that the HTML standard
// also accepts without it ("amp", "nbsp"); nothing for any other name.
std::optional<std::string_view> named_reference(std::string_view name);

// The number of names named_reference knows (2,231).
std::size_t named_reference_count();

}  // namespace vorn::markdown
