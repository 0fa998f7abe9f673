#include "vorn_cli/config.h"

#include <fmt/format.h>

#include "vorn_cli/family.h"
#include "vorn_cli/missing.h"
#include "vorn_cli/mode.h"

namespace vorn_cli::config {

vorn::Result<std::vector<std::string>, std::string> config_args(std::span<const std::string> words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
      break;
    }
    if (w == "--no-config") continue;
    if (w == "--config" || w == "--profile" || w == "--theme") return vorn::err(missing::for_option(w));
    out.push_back(w);
    if (takes_value(w) && i + 1 < words.size()) out.push_back(words[++i]);
  }
  return out;
}

vorn::Result<vorn::Style, std::string> validate_theme_binding(std::string_view name, std::string_view style) {
  auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
  };
  bool ok = !name.empty() && name.front() != '-' && name.front() != '.';
  for (char c : name) ok = ok && name_char(c);
  if (!ok)
    return vorn::err(fmt::format(
        "invalid theme or style name {}: expected letters, digits, underscores, dots or hyphens", quoted(name)));
  vorn::VornResult<vorn::Style> parsed = vorn::Style::parse(style);
  if (!parsed) return vorn::err(fmt::format("invalid style for {}: {}", quoted(name), parsed.error().to_string()));
  return parsed.value();
}

}  // namespace vorn_cli::config
