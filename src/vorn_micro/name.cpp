/*
 * Checks asset names in a single pass over the bytes, without splitting them into parts.
 */
#include "vorn_micro/name.h"

#include <string>

namespace vorn_micro {

bool is_valid_name(std::string_view name) {
  if (name.empty() || name.size() > MAX_NAME_BYTES) return false;
  // True at the start and after each slash: "/a" and "a//b" fail at a slash, "a/" at the final
  // return.
  bool segment_empty = true;
  for (const char c : name) {
    if (c == '/') {
      if (segment_empty) return false;
      segment_empty = true;
      continue;
    }
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    segment_empty = false;
  }
  return !segment_empty;
}

MicroStatus check_name(std::string_view name) {
  if (!is_valid_name(name)) return vorn::err(MicroError(MicroErrorKind::InvalidName, std::string(name)));
  return vorn::Unit{};
}

}  // namespace vorn_micro
