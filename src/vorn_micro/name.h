// vorn_micro::name: the asset name grammar.
//
// A name is 1 to 128 bytes; split at every "/", each segment is non-empty and
// made of the ASCII characters a-z, 0-9, "_" and "-" ("dev/branch").
#pragma once

#include <string_view>

#include "vorn_micro/error.h"

namespace vorn_micro {

inline constexpr std::size_t MAX_NAME_BYTES = 128;

bool is_valid_name(std::string_view name);
// The same test, failing with InvalidName holding a copy of the name.
MicroStatus check_name(std::string_view name);

}  // namespace vorn_micro
