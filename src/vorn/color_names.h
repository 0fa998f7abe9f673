// vorn::color_names: the fixed table of lower-case colour names and the palette
// numbers they select.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn::color_names {

// Exact, case-sensitive lookup of `name` in the colour-name table (235 names);
// the caller lower-cases first. Nothing when the name is not in the table.
std::optional<std::uint8_t> ansi_color_number(std::string_view name);

}  // namespace vorn::color_names
