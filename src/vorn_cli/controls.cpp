#include "vorn_cli/controls.h"

#include <fmt/format.h>

#include "vorn_ext/sanitize.h"

namespace vorn_cli::controls {

std::string shown(std::string_view text) {
  if (text.find('\0') == std::string_view::npos)
    return vorn_ext::sanitize::sanitize_terminal_controls(text);
  std::string without;
  without.reserve(text.size());
  for (char c : text)
    if (c != '\0') without.push_back(c);
  return vorn_ext::sanitize::sanitize_terminal_controls(without);
}

std::string size(std::uint64_t bytes) {
  constexpr std::uint64_t MIB = 1024 * 1024;
  if (bytes >= MIB && bytes % MIB == 0) return fmt::format("{} MiB", bytes / MIB);
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
  return fmt::format("{} bytes", bytes);
}

}  // namespace vorn_cli::controls
