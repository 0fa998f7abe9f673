#pragma once
// Options of the text diff and the ANSI explainer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn_cli/family.h"

namespace vorn_cli::tools {

struct ToolOptions {
  bool side_by_side = false;
  std::optional<std::uint64_t> context;
  std::optional<std::string> language;
  bool ansi_inline = false;
  bool escapes_only = false;

  // --context N, --language NAME and the switches --side-by-side,
  // --ansi-inline, --escapes-only.
  OptionOutcome parse_option(std::string_view word, const std::string* next);
  // The first text-diff option given: --side-by-side, --context, --language.
  std::optional<std::string_view> diff_option() const;
};

}  // namespace vorn_cli::tools
